// SPDX-License-Identifier: MIT
#ifndef CMEASUREMENTSVIEW_H
#define CMEASUREMENTSVIEW_H

#include <QWidget>

class CScopePlot;
class QTableWidget;

// What the plot measured, a row per shown channel in the channel's colour
// on the canvas' ground: the least and greatest value in view, mean, RMS,
// peak to peak, frequency, and with markers set the values at A and B and
// their difference, the markers' times, Δt and 1/Δt in the headers.
//
// showFrom() reads the plot's last measurements; the window calls it a few
// times a second and when the markers move, not on every redraw.
//
// Main thread only.
class CMeasurementsView : public QWidget
{
    Q_OBJECT

public:
    enum Column { Channel, Min, Max, Mean, Rms, PeakToPeak, Frequency, AtA, AtB, Difference, ColumnCount };

    explicit CMeasurementsView(QWidget *parent = nullptr);

    void showFrom(const CScopePlot &plot);
    QString text(int channel, Column column) const;
    QString header(Column column) const;
    QTableWidget *table() const { return m_table; }

private:
    void set(int row, int column, const QString &text);

    QTableWidget *m_table;
    bool m_widen = false; // a text is wider than its column
};

#endif // CMEASUREMENTSVIEW_H
