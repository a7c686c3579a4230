// SPDX-License-Identifier: MIT
#ifndef CTERMINALVIEW_H
#define CTERMINALVIEW_H

#include "hostevent.h"

#include <QWidget>

class CScrollFollower;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;

// The bytes received and sent, as hex with an ASCII column or as text, each
// line with its time and direction; the last few thousand lines.
//
// add() keeps what came since the last flush() up to a limit, counting the
// bytes beyond it, so that a flood costs no more than the limit; flush(), on
// the window's redraw timer, writes it out. Bytes from the line never reach
// the text as control characters.
//
// It follows the newest line until the user scrolls up, and again once they
// scroll back to the end: whether it follows is the user's doing alone, not
// the scroll bar's, which moves while the view is hidden, while old lines
// give way and when a long line brings a horizontal bar.
//
// Main thread only.
class CTerminalView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MaxLines = 2000;
    static constexpr int MaxBytesPerFlush = 1024;

    enum class Mode { Hex, Text };

    explicit CTerminalView(QWidget *parent = nullptr);

    void add(const SHostEvent &event); // BytesIn, BytesOut; anything else as a note
    void flush();

    void setMode(Mode mode);
    Mode mode() const;
    QString text() const;
    bool isFollowing() const;
    // The newest line is in view.
    bool showsEnd() const;

private:
    struct Pending
    {
        qint64 timeMs;
        bool in;
        QByteArray bytes;
        QString note;
    };

    QComboBox *m_mode;
    QCheckBox *m_timestamps;
    QPlainTextEdit *m_text;
    CScrollFollower *m_follower;

    QVector<Pending> m_pending;
    int m_pendingBytes = 0;
    qint64 m_skippedBytes = 0;
};

#endif // CTERMINALVIEW_H
