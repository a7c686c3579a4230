// SPDX-License-Identifier: MIT
#include "ceventtablemodel.h"

#include "cchannels.h"
#include "eventformat.h"

#include <QDateTime>
#include <QFontDatabase>

namespace {

// Presents frames or packets as table rows from a ring of events. add() only stores an event;
// publish() makes the waiting ones visible, so many events cost the views one update. Events are
// numbered by m_added since the last clear(): the shown rows are the m_shownRows events before
// m_shownEnd, and eventAt() maps a row to its slot. For frames, a CChannels set gives the headings
// and scaled values, and without one the raw words are shown in hex.
QString hex(uint value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// The ring holds twice the rows, so that waiting events do not overwrite shown ones: with 100 rows
// and 200 slots, 100 events can wait before the 101st takes the slot of the first shown row.
CEventTableModel::CEventTableModel(Content content, int maxRows, QObject *parent)
    : QAbstractTableModel(parent)
    , m_content(content)
    , m_maxRows(qMax(1, maxRows))
    , m_fixedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont))
    , m_ring(static_cast<size_t>(2 * m_maxRows))
{
}

void CEventTableModel::add(const SHostEvent &event)
{
    m_ring[static_cast<size_t>(m_added % static_cast<qint64>(m_ring.size()))] = event;
    ++m_added;
}

void CEventTableModel::publish()
{
    const qint64 waiting = m_added - m_shownEnd;
    if (waiting == 0)
        return;
    // The table grows until it reaches m_maxRows and then keeps that length.
    const int rowsAfter = static_cast<int>(qMin<qint64>(m_added, m_maxRows));
    if (waiting >= m_maxRows) {
        // Nothing shown now stays: one reset is cheaper than two moves.
        beginResetModel();
        m_shownEnd = m_added;
        m_shownRows = rowsAfter;
        endResetModel();
        return;
    }
    const int newRows = static_cast<int>(waiting);
    // With 100 rows at most, 100 shown and 30 waiting, rowsAfter is 100 and 30 rows go from the
    // top; then rows 70 to 99 are inserted.
    const int dropped = m_shownRows + newRows - rowsAfter;
    if (dropped > 0) {
        beginRemoveRows(QModelIndex(), 0, dropped - 1);
        // m_shownEnd stays as it is here. With fewer rows before the same end, row 0 now means
        // event 30 instead of 0, which is just what removing the top 30 rows should show.
        m_shownRows -= dropped;
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), m_shownRows, m_shownRows + newRows - 1);
    // End and row count move together between begin and end, since eventAt() derives every row
    // from both.
    m_shownEnd = m_added;
    m_shownRows += newRows;
    endInsertRows();
}

void CEventTableModel::setChannels(const CChannels *channels)
{
    // Without this, a set no longer in use would go on refreshing the columns. The set is not
    // owned and must outlive its use here; null goes back to raw words.
    if (m_channels)
        disconnect(m_channels, nullptr, this, nullptr);
    m_channels = channels;
    if (m_channels)
        connect(m_channels, &CChannels::changed, this, &CEventTableModel::channelChanged);
    for (int c = 0; c < CChannels::Count; ++c)
        channelChanged(c);
}

void CEventTableModel::channelChanged(int channel)
{
    if (m_content != Content::Frames)
        return;
    // Three columns come before the words: number, time and data. Channel 0 is column 3.
    const int column = 3 + channel;
    emit headerDataChanged(Qt::Horizontal, column, column);
    // An empty table has no last row to name in the signal.
    if (m_shownRows > 0)
        emit dataChanged(index(0, column), index(m_shownRows - 1, column));
}

void CEventTableModel::clear()
{
    beginResetModel();
    // Row numbers start again from 1. Old events stay in the ring, but no row leads to them.
    m_added = 0;
    m_shownEnd = 0;
    m_shownRows = 0;
    endResetModel();
}

const SHostEvent &CEventTableModel::eventAt(int row) const
{
    // With m_shownEnd 130 and 100 rows, row 0 is event 30; the remainder by the ring's size then
    // gives the slot.
    const qint64 index = m_shownEnd - m_shownRows + row;
    return m_ring[static_cast<size_t>(index % static_cast<qint64>(m_ring.size()))];
}

int CEventTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shownRows;
}

int CEventTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_content == Content::Frames ? 3 + 8 : 5;
}

QVariant CEventTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section == 0)
        return QStringLiteral("#");
    if (section == 1)
        return QStringLiteral("time");
    if (m_content == Content::Frames) {
        if (section == 2)
            return QStringLiteral("data");
        // Column 3 gives channel 0, or "W1" when no channels are set.
        return m_channels ? m_channels->at(section - 3).label() : QStringLiteral("W%1").arg(section - 2);
    }
    static const char *const packetColumns[] = {"code", "length", "payload"};
    return QLatin1String(packetColumns[section - 2]);
}

QVariant CEventTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shownRows)
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return index.column() == columnCount() - 1 && m_content == Content::Packets
                   ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::FontRole && index.column() >= 2)
        return m_fixedFont;
    // The cell shows the scaled value, so the raw word is given here.
    if (role == Qt::ToolTipRole && m_content == Content::Frames && index.column() >= 3 && m_channels)
        return QStringLiteral("word 0x%1").arg(hex(eventAt(index.row()).frame.m_words[index.column() - 3], 4));
    if (role != Qt::DisplayRole)
        return QVariant();
    // Counts from 1 and stays with its event as rows drop off the top: in the example of 130
    // events and 100 rows, the first row is number 31.
    const qint64 number = m_shownEnd - m_shownRows + index.row() + 1;
    return text(eventAt(index.row()), number, index.column());
}

QString CEventTableModel::text(const SHostEvent &event, qint64 number, int column) const
{
    if (column == 0)
        return QString::number(number);
    if (column == 1)
        return QDateTime::fromMSecsSinceEpoch(event.timeMs).toString(QStringLiteral("HH:mm:ss.zzz"));
    if (m_content == Content::Frames) {
        if (column == 2)
            return hex(event.frame.m_data0, 2);
        const quint16 word = event.frame.m_words[column - 3];
        return m_channels ? valueText(m_channels->at(column - 3).value(word)) : hex(word, 4);
    }
    switch (column) {
    case 2:
        return hex(event.packet.m_code, 4);
    case 3:
        return QString::number(event.packet.m_length);
    default:
        return event.bytes.isEmpty() ? QStringLiteral("-") : EventFormat::hexBytes(event.bytes);
    }
}
