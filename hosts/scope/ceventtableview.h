#ifndef CEVENTTABLEVIEW_H
#define CEVENTTABLEVIEW_H

#include <QTableView>

class CEventTableModel;

// A table of the last frames or packets that follows the newest row while
// it is scrolled to the bottom, and stays where the user scrolled to
// otherwise.
//
// Main thread only.
class CEventTableView : public QTableView
{
    Q_OBJECT

public:
    explicit CEventTableView(CEventTableModel *model, QWidget *parent = nullptr);

    bool isFollowing() const;

private:
    void noteFollowing();
    void follow();

    bool m_wasFollowing = true;
};

#endif // CEVENTTABLEVIEW_H
