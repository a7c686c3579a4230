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

    // Rows that come or go move the bar; only the user's scrolling decides.
    for (auto about : {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved}) {
        connect(model, about, this, [this] { m_moving = true; });
    }
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_moving = true; });
    for (auto done : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(model, done, this, [this] {
            m_moving = false;
            if (m_following)
                toEnd();
        });
    }
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_moving = false;
        if (m_following)
            toEnd();
    });
    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!m_moving)
            m_following = value >= bar->maximum();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (m_following)
            toEnd();
    });
}

bool CEventTableView::showsEnd() const
{
    const QScrollBar *bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void CEventTableView::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    if (m_following)
        toEnd();
}

void CEventTableView::toEnd()
{
    const bool wasMoving = m_moving;
    m_moving = true;
    scrollToBottom();
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
    m_moving = wasMoving;
}
