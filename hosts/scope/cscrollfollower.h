// SPDX-License-Identifier: MIT
#ifndef CSCROLLFOLLOWER_H
#define CSCROLLFOLLOWER_H

#include <QObject>

#include <functional>

class QScrollBar;

// Keeps a view at its newest line until the user scrolls away, and again once
// they scroll back to the end. Whether it follows is the user's doing alone:
// the bar also moves while the view is hidden behind another tab, as old
// lines give way and as the view's room changes, and the view brackets the
// moves it makes itself with beginMove() and endMove().
//
// Main thread only.
class CScrollFollower : public QObject
{
public:
    // moveToEnd, if given, runs before the bar is set to its end (a table's
    // scrollToBottom, which lays out what is pending first).
    CScrollFollower(QScrollBar *bar, std::function<void()> moveToEnd, QObject *parent);

    bool isFollowing() const { return m_following; }
    // The newest line is in view.
    bool showsEnd() const;
    // Follows again, whatever the user did (the view was cleared).
    void follow() { m_following = true; }

    void beginMove() { m_moving = true; }
    // The view's own move is done: at the end again while following.
    void endMove();
    // At the end while following (the view is shown again).
    void keepAtEnd();

private:
    void toEnd();

    QScrollBar *m_bar;
    std::function<void()> m_moveToEnd;
    bool m_following = true;
    bool m_moving = false; // the bar is moved by the view, not by the user
};

#endif // CSCROLLFOLLOWER_H
