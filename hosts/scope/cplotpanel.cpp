// SPDX-License-Identifier: MIT
#include "cplotpanel.h"

#include "celidedlabel.h"
#include "cscopeplot.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Joins a scope plot to its controls: pause, home, time window, autoscale, a fixed range of values
// and a readout line. What the user does goes through the controls' signals to the plot, and the
// public setters change a control so that the same path runs. The plot's own signals bring its
// state back into the controls, whose signals are blocked meanwhile so that it does not return to
// the plot. m_fixedMin and m_fixedMax hold the last accepted range, while the two fields may show
// a zoom's axis instead.
QLineEdit *rangeEdit(const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    auto *validator = new QDoubleValidator(-1e15, 1e15, 9, edit);
    validator->setLocale(QLocale::c()); // as the values are written
    edit->setValidator(validator);
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-0.000000000")) + 12);
    edit->setToolTip(QStringLiteral("The values' axis when Autoscale is off; Enter applies it"));
    return edit;
}

// Stands in the readout whenever the plot has no marker text to show.
const QString MarkerHint = QStringLiteral("Shift+click: marker A (left), B (right).  Wheel: zoom (Ctrl: time, Shift: "
                                          "values).  Drag: zoom; right click: back; middle or Ctrl+drag: pan.  Home: "
                                          "full view.");

} // namespace

CPlotPanel::CPlotPanel(const CSampleHistory &history, QWidget *parent)
    : QWidget(parent)
    , m_plot(new CScopePlot(history, this))
    , m_pause(new QPushButton(QStringLiteral("Pause"), this))
    , m_home(new QPushButton(QStringLiteral("Home"), this))
    , m_window(new QDoubleSpinBox(this))
    , m_autoscale(new QCheckBox(QStringLiteral("Autoscale"), this))
    , m_min(rangeEdit(QStringLiteral("rangeMin"), this))
    , m_max(rangeEdit(QStringLiteral("rangeMax"), this))
    , m_readout(new CElidedLabel(this))
{
    m_pause->setObjectName(QStringLiteral("pause"));
    m_pause->setCheckable(true);
    m_pause->setToolTip(QStringLiteral("Hold the view; the device goes on (Space)"));
    m_home->setObjectName(QStringLiteral("home"));
    m_home->setToolTip(QStringLiteral("Back to the view before zooming or panning (Home)"));
    m_home->setEnabled(false);
    m_window->setObjectName(QStringLiteral("window"));
    m_window->setRange(0.1, 600);
    m_window->setDecimals(1);
    m_window->setSuffix(QStringLiteral(" s"));
    // Taken from the plot before valueChanged() is connected, so the starting value is not sent
    // back to it.
    m_window->setValue(m_plot->windowSeconds());
    // The value is reported once it is complete: typing 120 does not first set windows of 1 s and
    // 12 s.
    m_window->setKeyboardTracking(false);
    m_window->setToolTip(QStringLiteral("How much time the view spans"));
    m_autoscale->setObjectName(QStringLiteral("autoscale"));
    m_autoscale->setChecked(true);
    auto *clearMarkers = new QPushButton(QStringLiteral("Clear markers"), this);
    clearMarkers->setObjectName(QStringLiteral("clearMarkers"));
    m_readout->setObjectName(QStringLiteral("readout"));
    m_readout->setFullText(MarkerHint);
    showRange(m_fixedMin, m_fixedMax);

    auto *controls = new QHBoxLayout;
    controls->addWidget(m_pause);
    controls->addWidget(m_home);
    controls->addSpacing(8);
    controls->addWidget(new QLabel(QStringLiteral("Window"), this));
    controls->addWidget(m_window);
    controls->addSpacing(8);
    controls->addWidget(m_autoscale);
    controls->addWidget(new QLabel(QStringLiteral("from"), this));
    controls->addWidget(m_min);
    controls->addWidget(new QLabel(QStringLiteral("to"), this));
    controls->addWidget(m_max);
    controls->addStretch();
    controls->addWidget(clearMarkers);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addLayout(controls);
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_readout);

    // toggled() also follows setChecked(), so setPaused() runs through here just as a click does.
    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) {
        m_pause->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        m_plot->setPaused(paused);
    });
    connect(m_home, &QPushButton::clicked, m_plot, &CScopePlot::showFullView);
    connect(m_window, QOverload<double>::of(&QDoubleSpinBox::valueChanged), m_plot, &CScopePlot::setWindowSeconds);
    connect(m_autoscale, &QCheckBox::toggled, this, [this](bool on) {
        m_min->setEnabled(!on);
        m_max->setEnabled(!on);
        // The range is handed over before autoscale goes off, so the plot already has it when it
        // switches to fixed axes.
        if (!on)
            applyRange();
        m_plot->setAutoscale(on);
        showRange(m_fixedMin, m_fixedMax);
    });
    // Only a range typed in: leaving a field that shows a zoom's axis keeps the zoom.
    for (QLineEdit *edit : {m_min, m_max}) {
        connect(edit, &QLineEdit::editingFinished, this, [this] {
            // setText() clears the modified flag, so after showRange() only typing sets it again.
            if (m_min->isModified() || m_max->isModified())
                applyRange();
        });
    }
    connect(clearMarkers, &QPushButton::clicked, m_plot, &CScopePlot::clearMarkers);
    connect(m_plot, &CScopePlot::markersChanged, this, &CPlotPanel::updateReadout);
    connect(m_plot, &CScopePlot::pausedChanged, this, [this](bool paused) {
        // Unblocked, setChecked() would emit toggled() and send the state back to the plot. That
        // handler also writes the button's text, so the text has to be set here as well.
        m_pause->blockSignals(true);
        m_pause->setChecked(paused);
        m_pause->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        m_pause->blockSignals(false);
    });
    // While a zoom holds the axes the range shows the values' axis.
    connect(m_plot, &CScopePlot::viewTakenOver, this, [this] {
        m_home->setEnabled(true);
        const QwtInterval y = m_plot->axisInterval(QwtPlot::yLeft);
        // Letting toggled() through would run applyRange() and switch the plot's autoscale off in
        // the middle of a zoom. Only the box changes; the plot's own setting is what viewReturned
        // reads to put the box back.
        m_autoscale->blockSignals(true);
        m_autoscale->setChecked(false);
        m_autoscale->blockSignals(false);
        m_min->setEnabled(true);
        m_max->setEnabled(true);
        // Shown only: m_fixedMin and m_fixedMax stay as they are, so the fields can return to them
        // when the zoom ends.
        showRange(y.minValue(), y.maxValue());
    });
    connect(m_plot, &CScopePlot::viewReturned, this, [this] {
        m_home->setEnabled(false);
        m_autoscale->blockSignals(true);
        m_autoscale->setChecked(m_plot->autoscale());
        m_autoscale->blockSignals(false);
        m_min->setEnabled(!m_plot->autoscale());
        m_max->setEnabled(!m_plot->autoscale());
        showRange(m_fixedMin, m_fixedMax);
    });
    // The box was checked before its signal was connected, so its handler has not run and the
    // fields are disabled here to match.
    m_min->setEnabled(false);
    m_max->setEnabled(false);
}

void CPlotPanel::setPaused(bool paused)
{
    // If the button is already in this state no toggled() follows, and the plot is not called.
    m_pause->setChecked(paused);
}

void CPlotPanel::setWindowSeconds(double seconds)
{
    // The spin box rounds to one decimal and holds the value within its range, so 1000 gives a
    // window of 600 s.
    m_window->setValue(seconds);
}

void CPlotPanel::setAutoscale(bool on)
{
    m_autoscale->setChecked(on);
    if (on == m_plot->autoscale())
        m_plot->setAutoscale(on); // no toggle, but a zoom of the values ends all the same
}

void CPlotPanel::setFixedRange(double min, double max)
{
    // An infinite or NaN bound refuses the whole call before the fields change, so the range in
    // use stays.
    if (!std::isfinite(min) || !std::isfinite(max))
        return;
    // applyRange() reads its numbers from the fields, so they must be filled first; the range
    // applied is thus the one on show.
    showRange(min, max);
    applyRange();
}

QString CPlotPanel::readoutText() const
{
    return m_readout->fullText();
}

void CPlotPanel::showRange(double min, double max)
{
    m_min->setText(valueText(min));
    m_max->setText(valueText(max));
}

// Takes the range from the fields' text, the one way by which a typed range, setFixedRange() and
// switching autoscale off all reach the plot.
void CPlotPanel::applyRange()
{
    bool minOk = false, maxOk = false;
    const double min = m_min->text().toDouble(&minOk);
    const double max = m_max->text().toDouble(&maxOk);
    // Cleared whether or not the text is accepted: Enter and the later loss of focus both end
    // editing, and the second must not apply the same text again.
    m_min->setModified(false);
    m_max->setModified(false);
    // An empty or half-typed number puts the last accepted range back into the fields and leaves
    // the plot alone.
    if (!minOk || !maxOk || !std::isfinite(min) || !std::isfinite(max)) {
        showRange(m_fixedMin, m_fixedMax);
        return;
    }
    // The bounds may come in either order: 5 and -5 become a range from -5 to 5.
    m_fixedMin = std::min(min, max);
    m_fixedMax = std::max(min, max);
    m_plot->setFixedRange(m_fixedMin, m_fixedMax);
    // With autoscale on and no zoom, the range is only stored for later and the box stays checked.
    if (m_plot->isZoomed() || !m_plot->autoscale()) {
        // A range typed in is the user's from now on.
        m_autoscale->blockSignals(true);
        m_autoscale->setChecked(false);
        m_autoscale->blockSignals(false);
        // The box's signal was held back, so the plot has to be told directly; this happens when a
        // zoom was in force over an autoscaled view.
        if (m_plot->autoscale())
            m_plot->setAutoscale(false);
    }
}

void CPlotPanel::updateReadout()
{
    const QString text = m_plot->markerText();
    m_readout->setFullText(text.isEmpty() ? MarkerHint : text);
}
