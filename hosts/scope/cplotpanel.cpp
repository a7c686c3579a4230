#include "cplotpanel.h"

#include "cscopeplot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QDoubleSpinBox *rangeSpin(const QString &name, double value, QWidget *parent)
{
    auto *spin = new QDoubleSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(-70000, 70000);
    spin->setDecimals(0);
    spin->setValue(value);
    spin->setKeyboardTracking(false);
    return spin;
}

const QString MarkerHint = QStringLiteral("Shift+left click sets marker A, Shift+right click marker B. "
                                          "Wheel or drag: zoom; right click: back out; middle or Ctrl+drag: pan.");

} // namespace

CPlotPanel::CPlotPanel(const CSampleHistory &history, QWidget *parent)
    : QWidget(parent)
    , m_plot(new CScopePlot(history, this))
    , m_pause(new QPushButton(QStringLiteral("Pause"), this))
    , m_window(new QDoubleSpinBox(this))
    , m_autoscale(new QCheckBox(QStringLiteral("Autoscale"), this))
    , m_min(rangeSpin(QStringLiteral("rangeMin"), 0, this))
    , m_max(rangeSpin(QStringLiteral("rangeMax"), 65535, this))
    , m_words(new QComboBox(this))
    , m_readout(new QLabel(MarkerHint, this))
{
    m_pause->setObjectName(QStringLiteral("pause"));
    m_pause->setCheckable(true);
    m_window->setObjectName(QStringLiteral("window"));
    m_window->setRange(0.1, 600);
    m_window->setDecimals(1);
    m_window->setSuffix(QStringLiteral(" s"));
    m_window->setValue(m_plot->windowSeconds());
    m_window->setKeyboardTracking(false);
    m_autoscale->setObjectName(QStringLiteral("autoscale"));
    m_autoscale->setChecked(true);
    m_words->setObjectName(QStringLiteral("words"));
    m_words->addItem(QStringLiteral("Unsigned"));
    m_words->addItem(QStringLiteral("Signed"));
    auto *clearMarkers = new QPushButton(QStringLiteral("Clear markers"), this);
    m_readout->setObjectName(QStringLiteral("readout"));
    m_readout->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *controls = new QHBoxLayout;
    controls->addWidget(m_pause);
    controls->addWidget(new QLabel(QStringLiteral("Window"), this));
    controls->addWidget(m_window);
    controls->addSpacing(12);
    controls->addWidget(m_autoscale);
    controls->addWidget(new QLabel(QStringLiteral("from"), this));
    controls->addWidget(m_min);
    controls->addWidget(new QLabel(QStringLiteral("to"), this));
    controls->addWidget(m_max);
    controls->addSpacing(12);
    controls->addWidget(new QLabel(QStringLiteral("Words"), this));
    controls->addWidget(m_words);
    controls->addStretch();
    controls->addWidget(clearMarkers);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(controls);
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_readout);

    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) {
        m_pause->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        m_plot->setPaused(paused);
    });
    connect(m_window, QOverload<double>::of(&QDoubleSpinBox::valueChanged), m_plot, &CScopePlot::setWindowSeconds);
    connect(m_autoscale, &QCheckBox::toggled, this, [this](bool on) {
        m_min->setEnabled(!on);
        m_max->setEnabled(!on);
        applyRange();
        m_plot->setAutoscale(on);
    });
    connect(m_min, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &CPlotPanel::applyRange);
    connect(m_max, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &CPlotPanel::applyRange);
    connect(m_words, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { m_plot->setSigned(index == 1); });
    connect(clearMarkers, &QPushButton::clicked, m_plot, &CScopePlot::clearMarkers);
    connect(m_plot, &CScopePlot::markersChanged, this, &CPlotPanel::updateReadout);
    // Zooming or panning pauses and fixes the range; the controls show it.
    connect(m_plot, &CScopePlot::viewTakenOver, this, [this] {
        setPaused(true);
        const QwtInterval y = m_plot->axisInterval(QwtPlot::yLeft);
        m_autoscale->blockSignals(true);
        m_autoscale->setChecked(false);
        m_autoscale->blockSignals(false);
        m_min->setEnabled(true);
        m_max->setEnabled(true);
        m_min->blockSignals(true);
        m_max->blockSignals(true);
        m_min->setValue(y.minValue());
        m_max->setValue(y.maxValue());
        m_min->blockSignals(false);
        m_max->blockSignals(false);
    });
    m_min->setEnabled(false);
    m_max->setEnabled(false);
}

void CPlotPanel::setPaused(bool paused)
{
    m_pause->setChecked(paused);
}

void CPlotPanel::setWindowSeconds(double seconds)
{
    m_window->setValue(seconds);
}

void CPlotPanel::setAutoscale(bool on)
{
    m_autoscale->setChecked(on);
}

void CPlotPanel::setFixedRange(double min, double max)
{
    m_min->setValue(min);
    m_max->setValue(max);
}

void CPlotPanel::setSigned(bool isSigned)
{
    m_words->setCurrentIndex(isSigned ? 1 : 0);
}

double CPlotPanel::fixedMin() const
{
    return m_min->value();
}

double CPlotPanel::fixedMax() const
{
    return m_max->value();
}

void CPlotPanel::applyRange()
{
    m_plot->setFixedRange(m_min->value(), m_max->value());
}

void CPlotPanel::updateReadout()
{
    const QString text = m_plot->markerText();
    m_readout->setText(text.isEmpty() ? MarkerHint : text);
}
