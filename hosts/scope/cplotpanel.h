#ifndef CPLOTPANEL_H
#define CPLOTPANEL_H

#include <QWidget>

class CSampleHistory;
class CScopePlot;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

// The plot with what steers it: pause and resume, the window's length,
// autoscale or a typed range, words as unsigned or signed, and the
// markers' readout beneath.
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
    void setSigned(bool isSigned);

    double fixedMin() const;
    double fixedMax() const;

private:
    void updateReadout();
    void applyRange();

    CScopePlot *m_plot;
    QPushButton *m_pause;
    QDoubleSpinBox *m_window;
    QCheckBox *m_autoscale;
    QDoubleSpinBox *m_min;
    QDoubleSpinBox *m_max;
    QComboBox *m_words;
    QLabel *m_readout;
};

#endif // CPLOTPANEL_H
