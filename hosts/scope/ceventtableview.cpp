// SPDX-License-Identifier: MIT
#include "ceventtableview.h"

#include "ceventtablemodel.h"
#include "cscrollfollower.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QScrollBar>

// Sets up a read-only table over an event model, selected by whole rows, and ties a scroll
// follower to the model's signals. Each signal that rows are about to come, go or be reset starts
// a move in the follower, and the matching signal afterwards ends it, so the bar's movement in
// between is not taken for the user's scrolling. Whether the table follows is the follower's state
// alone; the methods here pass it on, and showing the widget asks it to keep to the end.
CEventTableView::CEventTableView(CEventTableModel *model, QWidget *parent)
    : QTableView(parent)
    , m_follower(new CScrollFollower(
          verticalScrollBar(), [this] { scrollToBottom(); }, this))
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

    // Rows that come or go move the bar; only the user's scrolling decides.
    for (auto about : {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved})
        connect(model, about, m_follower, &CScrollFollower::beginMove);
    // A reset sends none of the row signals, so it needs its own pair of connections to open and
    // close the move.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, m_follower, &CScrollFollower::beginMove);
    for (auto done : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, done, m_follower, &CScrollFollower::endMove);
    connect(model, &QAbstractItemModel::modelReset, m_follower, &CScrollFollower::endMove);
}

bool CEventTableView::isFollowing() const
{
    return m_follower->isFollowing();
}

bool CEventTableView::showsEnd() const
{
    return m_follower->showsEnd();
}

void CEventTableView::showEvent(QShowEvent *event)
{
    // The base class handles the event first, so the follower acts on a view that has already been
    // through it.
    QTableView::showEvent(event);
    m_follower->keepAtEnd();
}
