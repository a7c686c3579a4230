#include "ceventtableview.h"

#include "ceventtablemodel.h"

#include <QFontDatabase>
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
    // Wide enough for what the columns hold, no wider: a frame's row fits.
    const QFontMetrics fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const int padding = 20;
    setColumnWidth(0, fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + padding);
    setColumnWidth(1, fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + padding);
    for (int column = 2; column < model->columnCount(); ++column)
        setColumnWidth(column, fixed.horizontalAdvance(QStringLiteral("FFFF")) + padding);
    horizontalHeader()->setMinimumSectionSize(fixed.horizontalAdvance(QStringLiteral("FF")) + padding);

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
