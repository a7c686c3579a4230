// SPDX-License-Identifier: MIT
#ifndef CEVENTTABLEVIEW_H
#define CEVENTTABLEVIEW_H

#include <QTableView>

class CEventTableModel;
class CScrollFollower;

// A table of the last frames or packets that follows the newest row until
// the user scrolls up, and again once they scroll back to the end: whether
// it follows is the user's doing alone, not the scroll bar's, which moves
// while the table is hidden behind another tab and as old rows give way.
//
// Main thread only.
class CEventTableView : public QTableView
{
    Q_OBJECT

public:
    explicit CEventTableView(CEventTableModel *model, QWidget *parent = nullptr);

    bool isFollowing() const;
    // The newest row is in view.
    bool showsEnd() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    CScrollFollower *m_follower;
};

#endif // CEVENTTABLEVIEW_H
