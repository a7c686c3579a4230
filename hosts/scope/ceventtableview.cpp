#include "ceventtableview.h"

#include "ceventtablemodel.h"

#include <QHeaderView>
#include <QScrollBar>

CEventTableView::CEventTableView(CEventTableModel *model, QWidget *parent)
    : QTableView(parent)
{
    setModel(model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setAlternatingRowColors(true);
    verticalHeader()->hide();
    // Uniform rows: the view then need not measure each one.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(true);
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    setColumnWidth(0, digit * 8);
    setColumnWidth(1, digit * 14);
    for (int column = 2; column < model->columnCount(); ++column)
        setColumnWidth(column, digit * 7);

    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &CEventTableView::noteFollowing);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &CEventTableView::noteFollowing);
    connect(model, &QAbstractItemModel::rowsInserted, this, &CEventTableView::follow);
    connect(model, &QAbstractItemModel::modelReset, this, &CEventTableView::follow);
}

bool CEventTableView::isFollowing() const
{
    const QScrollBar *bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void CEventTableView::noteFollowing()
{
    m_wasFollowing = isFollowing();
}

void CEventTableView::follow()
{
    if (m_wasFollowing)
        scrollToBottom();
}
