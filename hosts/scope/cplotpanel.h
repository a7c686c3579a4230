// SPDX-License-Identifier: MIT
#ifndef CPLOTPANEL_H
#define CPLOTPANEL_H

#include <QWidget>

class CElidedLabel;
class CSampleHistory;
class CScopePlot;
class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

// The plot with what steers it: pause and resume, Home (the full view after
// a zoom), the window's length, autoscale or a typed range of values, and
// the markers' readout beneath. While a zoom or a pan holds the values'
// axis, the range shows that axis; Home or Resume gives the range back.
//
// Main thread only.
class CPlotPanel : public QWidget
{
    Q_OBJECT

public:
    explicit CPlotPanel(const CSampleHistory &history, QWidget *parent = nullptr);

    CScopePlot *plot() const { return m_plot; }

    void setPaused(bool paused);
    void setWindowSeconds(double seconds);
    void setAutoscale(bool on);
    void setFixedRange(double min, double max);

    // The range typed in (not a zoom's).
    double fixedMin() const { return m_fixedMin; }
    double fixedMax() const { return m_fixedMax; }
    QString readoutText() const;

private:
    void updateReadout();
    void applyRange();
    void showRange(double min, double max);

    CScopePlot *m_plot;
    QPushButton *m_pause;
    QPushButton *m_home;
    QDoubleSpinBox *m_window;
    QCheckBox *m_autoscale;
    QLineEdit *m_min;
    QLineEdit *m_max;
    CElidedLabel *m_readout;
    double m_fixedMin = 0;
    double m_fixedMax = 65535;
};

#endif // CPLOTPANEL_H
