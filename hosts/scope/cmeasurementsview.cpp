// SPDX-License-Identifier: MIT
#include "cmeasurementsview.h"

#include "cscopeplot.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Four digits read at a glance; a reading's full value is in the cursor.
constexpr int Digits = 4;

// Fixed notation with three decimals, so 1.5 reads "1.500 s" and times line up to the millisecond.
QString secondsText(double seconds)
{
    return QStringLiteral("%1 s").arg(seconds, 0, 'f', 3);
}

// Good to about a percent: no more digits than that.
QString frequencyText(const SMeasurement &measured)
{
    // A lower bound takes precedence over a measured frequency and is marked as one by the sign in
    // front.
    if (measured.frequencyAbove > 0)
        return QStringLiteral("> %1").arg(valueText(measured.frequencyAbove, 3));
    // Zero or less is shown as a dash, so that a missing frequency does not read as 0 Hz.
    if (measured.frequency <= 0)
        return QStringLiteral("-");
    return valueText(measured.frequency, Digits);
}

// NaN stands for a value that does not exist, such as that of a marker not set, and is caught
// before it reaches the number formatting.
QString orDash(double value)
{
    return std::isnan(value) ? QStringLiteral("-") : valueText(value, Digits);
}

} // namespace

// Creates all rows and cells once; later updates change only texts, tool tips, widths and which
// rows are hidden. A row's index is its channel's number throughout.
CMeasurementsView::CMeasurementsView(QWidget *parent)
    : QWidget(parent)
    , m_table(new QTableWidget(CScopePlot::Channels, ColumnCount, this))
{
    m_table->setObjectName(QStringLiteral("measurements"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Channel"), QStringLiteral("Min"), QStringLiteral("Max"),
                                        QStringLiteral("Mean"), QStringLiteral("RMS"), QStringLiteral("P-P"),
                                        QStringLiteral("Freq (Hz)"), QStringLiteral("at A"), QStringLiteral("at B"),
                                        QStringLiteral("B \u2212 A")});
    // The header items exist only once the labels have been set, so this has to come after them.
    m_table->horizontalHeaderItem(Frequency)->setToolTip(
        QStringLiteral("How often the value rises through its mean in the view (noise within a tenth of peak to "
                       "peak of the mean is not counted); \"> N\": faster than the view's columns show"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2);
    // Every number whole: a column widens to what it holds (see showFrom(),
    // which asks for it only then: measuring every cell at each change
    // would cost more than the rest of a redraw).
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->setWordWrap(false);
    m_table->setPalette(CScopePlot::onCanvas(m_table->palette()));
    m_table->setShowGrid(false);
    for (int row = 0; row < CScopePlot::Channels; ++row) {
        for (int column = 0; column < ColumnCount; ++column) {
            auto *item = new QTableWidgetItem;
            item->setForeground(CScopePlot::channelColor(row));
            item->setTextAlignment(column == Channel ? Qt::AlignLeft | Qt::AlignVCenter
                                                     : Qt::AlignRight | Qt::AlignVCenter);
            // set() and text() use a cell's item without testing for one, so each cell must be
            // given its item here.
            m_table->setItem(row, column, item);
        }
    }
    // The cells are still empty, so this first fit goes by the header labels.
    m_table->resizeColumnsToContents();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(m_table, 1);
}

// Writes a cell only if its text differs, which spares the table an update for readings that stand
// still. It never resizes a column itself but raises m_widen, and showFrom() acts on that once at
// the end.
void CMeasurementsView::set(int row, int column, const QString &text)
{
    QTableWidgetItem *item = m_table->item(row, column);
    if (item->text() == text)
        return;
    // Two average characters are added for the cell's margins: with 7 pixels each, a text 40 wide
    // needs 54, so a column of 50 raises m_widen.
    item->setText(text);
    if (m_table->fontMetrics().horizontalAdvance(text) + 2 * m_table->fontMetrics().averageCharWidth()
        > m_table->columnWidth(column))
        m_widen = true;
}

void CMeasurementsView::showFrom(const CScopePlot &plot)
{
    // The markers' times in their columns' tool tips; the line under the
    // plot has them too, with Δt and 1/Δt.
    const bool a = plot.hasMarker(CScopePlot::MarkerA);
    const bool b = plot.hasMarker(CScopePlot::MarkerB);
    const double ta = plot.markerTime(CScopePlot::MarkerA);
    const double tb = plot.markerTime(CScopePlot::MarkerB);
    m_table->horizontalHeaderItem(AtA)->setToolTip(a ? QStringLiteral("Marker A at %1").arg(secondsText(ta))
                                                     : QStringLiteral("Shift+left click on the plot sets marker A"));
    m_table->horizontalHeaderItem(AtB)->setToolTip(b ? QStringLiteral("Marker B at %1").arg(secondsText(tb))
                                                     : QStringLiteral("Shift+right click on the plot sets marker B"));
    // Equal times are left out because 1/Δt would divide by zero. Δt keeps its sign and the rate
    // does not: A at 2 s and B at 1.5 s give -0.500 s and 2 Hz.
    if (a && b && tb != ta)
        m_table->horizontalHeaderItem(Difference)
            ->setToolTip(QStringLiteral("\u0394t %1, 1/\u0394t %2 Hz")
                             .arg(secondsText(tb - ta), QString::number(1 / std::abs(tb - ta), 'g', 4)));

    // Cleared for each pass, so however many cells outgrow their columns, the table is measured at
    // most once.
    m_widen = false;
    for (int c = 0; c < CScopePlot::Channels; ++c) {
        // A hidden channel's cells are not updated; they keep their last texts until the channel
        // is shown again.
        const bool shown = plot.isChannelShown(c);
        m_table->setRowHidden(c, !shown);
        if (!shown)
            continue;
        const SMeasurement &measured = plot.measurements()[c];
        set(c, Channel, plot.channels().at(c).label());
        // Without frames in view the statistics mean nothing, so all of them turn to dashes
        // together. The marker values below do not depend on this and have their own test.
        const bool any = measured.frames > 0;
        const auto value = [any](double v) { return any ? valueText(v, Digits) : QStringLiteral("-"); };
        set(c, Min, value(measured.min));
        set(c, Max, value(measured.max));
        set(c, Mean, value(measured.mean));
        set(c, Rms, value(measured.rms));
        set(c, PeakToPeak, value(measured.peakToPeak));
        set(c, Frequency, any ? frequencyText(measured) : QStringLiteral("-"));
        const double atA = plot.markerValue(CScopePlot::MarkerA, c);
        const double atB = plot.markerValue(CScopePlot::MarkerB, c);
        set(c, AtA, orDash(atA));
        set(c, AtB, orDash(atB));
        // NaN carries through the subtraction, so one test covers A missing, B missing or both. A
        // rise gets a plus sign, a fall brings its own minus: 1.5 at A and 4 at B show 2.5 with a
        // plus.
        const double difference = atB - atA;
        set(c, Difference,
            std::isnan(difference)
                ? QStringLiteral("-")
                : (difference > 0 ? QStringLiteral("+") : QString()) + valueText(difference, Digits));
    }
    // This fits every column to its contents, so one that had become too wide may shrink at the
    // same time.
    if (m_widen)
        m_table->resizeColumnsToContents();
}

QString CMeasurementsView::text(int channel, Column column) const
{
    return m_table->item(channel, column)->text();
}

QString CMeasurementsView::header(Column column) const
{
    return m_table->horizontalHeaderItem(column)->text();
}
