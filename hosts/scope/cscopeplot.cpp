// SPDX-License-Identifier: MIT
#include "cscopeplot.h"

#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_picker.h>
#include <qwt_plot_zoomer.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_map.h>

#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

// Draws a live strip of sampled channels on a Qwt plot and lets the user zoom, pan, mark frames
// and trigger on it. Setters and mouse handlers mostly change state and call changed(), which
// raises a flag and asks for a refresh; refresh() then picks the time range, fetches points from
// the history, converts them and replots. Raw words are kept apart from the converted values, so a
// channel's scale or sign can change without fetching again. A zoom or pan pauses the view and
// remembers what was shown, so that it can be given back. The axes themselves hold the paused time
// range, and refresh() reads it from them.
const QColor CScopePlot::CanvasColor(18, 22, 30);
const QColor CScopePlot::CanvasTextColor(220, 224, 230);

// The palette is taken by value and changed, so the caller's other roles survive. Without a colour
// group, setColor covers active, inactive and disabled alike, and the colours hold when the window
// loses focus.
QPalette CScopePlot::onCanvas(QPalette palette)
{
    palette.setColor(QPalette::Window, CanvasColor);
    palette.setColor(QPalette::Base, CanvasColor);
    palette.setColor(QPalette::WindowText, CanvasTextColor);
    palette.setColor(QPalette::Text, CanvasTextColor);
    return palette;
}

namespace {

// Text of a legend entry whose channel is hidden; connectLegend() switches between this and
// CanvasTextColor.
const QColor HiddenTextColor(105, 112, 124);

// The line and the values that follow the pointer.
class CursorPicker : public QwtPlotPicker
{
public:
    // The text comes from a callback taking a time, so the picker knows nothing of channels or
    // history. AlwaysOn keeps the text showing without a button held.
    CursorPicker(QWidget *canvas, std::function<QString(double)> text)
        : QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, VLineRubberBand, AlwaysOn, canvas)
        , m_text(std::move(text))
    {
        // The tracker machine follows the pointer without a press, which leaves the buttons to the
        // zoomer, the panners and the markers.
        setStateMachine(new QwtPickerTrackerMachine);
        setRubberBandPen(QPen(QColor(255, 255, 255, 150), 1, Qt::DashLine));
        setTrackerPen(QPen(Qt::white));
    }

protected:
    // The position arrives in axis coordinates, not pixels. Only its x is used: the values listed
    // are the channels' own at that time, not the pointer's height.
    QwtText trackerTextF(const QPointF &position) const override
    {
        // Plain text, so that a channel name with tags in it appears as typed instead of being
        // laid out as rich text.
        QwtText text(m_text(position.x()), QwtText::PlainText);
        text.setRenderFlags(Qt::AlignLeft);
        text.setColor(Qt::white);
        QColor background(CScopePlot::CanvasColor);
        // Slightly transparent, so the curves still show through behind the text.
        background.setAlpha(210);
        text.setBackgroundBrush(background);
        return text;
    }

private:
    std::function<QString(double)> m_text;
};

QString seconds(double time)
{
    return QStringLiteral("%1 s").arg(time, 0, 'f', 3);
}

// "value unit", "+difference unit"
QString valueWithUnit(const SChannel &channel, double value, bool withSign = false)
{
    // Only a positive number needs the sign added: a negative one brings its own, and zero stays
    // bare.
    const QString number = (withSign && value > 0 ? QStringLiteral("+") : QString()) + valueText(value);
    // Number and unit go into one arg() call. Chained calls would look for place markers again
    // inside text already inserted, such as a unit containing a percent sign and a digit.
    return channel.unit.isEmpty() ? number : QStringLiteral("%1 %2").arg(number, channel.unit);
}

// The raw values of a channel that has gone from signed to unsigned, or back.
void reinterpret(QVector<QPointF> &points, bool toSigned)
{
    for (QPointF &point : points) {
        const double raw = point.y();
        point.setY(toSigned ? (raw >= 32768 ? raw - 65536 : raw) : (raw < 0 ? raw + 65536 : raw));
    }
}

} // namespace

// A curve with gaps. Points are stored in one series, and the indices in m_breaks say where the
// line must not be joined to the point before.
class CScopePlot::StretchCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;

    // The points, and those of them that begin a stretch.
    void setStretches(const QVector<QPointF> &points, const QVector<int> &breaks)
    {
        // Breaks are indices into exactly these points, so both are replaced together; breaks left
        // from an earlier series would cut the line in the wrong places.
        setSamples(points);
        m_breaks = breaks;
    }

    // showCurves() compares this with the channel's present setting to learn whether the stored
    // words need reinterpret(). It must be updated whenever those words are.
    bool rawSigned = false; // the words behind the points were read as signed

protected:
    // Splits from..to at the breaks, which must be in ascending order. With points 0 to 9 and
    // breaks at 4 and 7, it draws 0-3, 4-6 and 7-9.
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                    int from, int to) const override
    {
        // A negative end is Qwt's way of saying up to the last point. An empty series gives -1
        // here, and drawStretch() then draws nothing.
        if (to < 0)
            to = static_cast<int>(dataSize()) - 1;
        int begin = from;
        for (int next : m_breaks) {
            // Skips a break at or before the start, which would otherwise make an empty or
            // backward stretch.
            if (next <= begin)
                continue;
            if (next > to)
                break;
            drawStretch(painter, xMap, yMap, canvasRect, begin, next - 1);
            begin = next;
        }
        drawStretch(painter, xMap, yMap, canvasRect, begin, to);
    }

private:
    void drawStretch(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                     int from, int to) const
    {
        if (from < to) {
            QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, from, to);
            return;
        }
        // An end before the start is an empty stretch; only from equal to to goes on to the dot.
        if (from != to)
            return;
        // A line of one point would not show: a dot in its place.
        const QPointF point = sample(from);
        QPen dot = pen();
        dot.setWidthF(3);
        dot.setCapStyle(Qt::SquareCap);
        // The pen is restored afterwards, so the dot's width does not leak into the stretches
        // drawn next with the same painter.
        painter->save();
        painter->setPen(dot);
        painter->drawPoint(QPointF(xMap.transform(point.x()), yMap.transform(point.y())));
        painter->restore();
    }

    QVector<int> m_breaks;
};

// The index is not checked: callers must pass 0 to Channels - 1. setTrigger() clamps its channel,
// which keeps the lookup in updateTriggerMarkers() within the table.
QColor CScopePlot::channelColor(int channel)
{
    static const QColor colors[Channels] = {
        QColor(255, 214, 10), // yellow
        QColor(0, 200, 255), // cyan
        QColor(255, 80, 160), // magenta
        QColor(90, 230, 90), // green
        QColor(255, 140, 30), // orange
        QColor(160, 130, 255), // violet
        QColor(240, 240, 240), // white
        QColor(255, 90, 70), // red
    };
    return colors[channel];
}

CScopePlot::CScopePlot(const CSampleHistory &history, QWidget *parent)
    : QwtPlot(parent)
    , m_history(history)
    , m_trigger(history)
{
    m_shown.fill(true);
    // Changing an axis, a title or a curve does not draw by itself. One explicit replot() then
    // shows several changes together.
    setAutoReplot(false);
    // Qwt's own policy makes its size hint the least it takes, more than a
    // small screen has beside the docks; the plot takes what room there is.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *canvas = new QwtPlotCanvas();
    canvas->setFrameStyle(QFrame::NoFrame);
    // A replot paints at once, on the redraw timer, rather than whenever
    // the event loop next gets to it.
    canvas->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, true);
    setCanvas(canvas);
    setCanvasBackground(CanvasColor);
    plotLayout()->setAlignCanvasToScales(true);
    setAxisTitle(QwtPlot::xBottom, QStringLiteral("time (s)"));

    auto *grid = new QwtPlotGrid();
    grid->setPen(QColor(90, 100, 115), 0.0, Qt::DotLine);
    grid->attach(this);

    for (int c = 0; c < Channels; ++c) {
        // Attaching hands an item to the plot, which deletes it at the end. The pointers kept in
        // m_curves, and those to the grid and markers, are for access only.
        auto *curve = new StretchCurve();
        // A hairline, the raster engine's fastest line; points are inside the
        // canvas, so nothing needs clipping.
        curve->setPen(channelColor(c), 0.0);
        curve->setPaintAttribute(QwtPlotCurve::ClipPolygons, false);
        curve->setLegendAttribute(QwtPlotCurve::LegendShowLine, true);
        curve->setLegendIconSize(QSize(22, 10));
        curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
        curve->attach(this);
        m_curves[c] = curve;
    }

    // A legend in the channels' colours; clicking an entry shows or hides
    // it, a double click or its menu edits it.
    auto *legend = new QwtLegend();
    legend->setDefaultItemMode(QwtLegendData::Checkable);
    // Its entries are buttons: on the canvas' ground too.
    QPalette dark = onCanvas(legend->palette());
    dark.setColor(QPalette::Button, CanvasColor.lighter(160));
    dark.setColor(QPalette::ButtonText, CanvasTextColor);
    legend->setPalette(dark);
    legend->setAutoFillBackground(true);
    legend->contentsWidget()->setAutoFillBackground(true);
    insertLegend(legend, QwtPlot::RightLegend);
    // Qwt reports the plot item behind the entry, not a channel number, so the matching curve is
    // looked up. The entry's new state is passed on as it is, rather than toggled here.
    connect(legend, &QwtLegend::checked, this, [this](const QVariant &info, bool on, int) {
        for (int c = 0; c < Channels; ++c) {
            if (infoToItem(info) == m_curves[c])
                setChannelShown(c, on);
        }
    });

    for (int m = 0; m < 2; ++m) {
        auto *marker = new QwtPlotMarker();
        marker->setLineStyle(QwtPlotMarker::VLine);
        marker->setLinePen(QColor(255, 255, 255, 200), 1.0, Qt::DashLine);
        QwtText label(m == MarkerA ? QStringLiteral("A") : QStringLiteral("B"));
        label.setColor(Qt::white);
        marker->setLabel(label);
        marker->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
        // Visibility doubles as the marker's state: hasMarker() reads it, so a marker starts
        // hidden until setMarker() places it.
        marker->setVisible(false);
        marker->attach(this);
        m_markers[m] = marker;
    }
    m_triggerLevel = new QwtPlotMarker();
    m_triggerLevel->setLineStyle(QwtPlotMarker::HLine);
    m_triggerLevel->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_triggerLevel->setVisible(false);
    m_triggerLevel->attach(this);
    m_triggerTime = new QwtPlotMarker();
    m_triggerTime->setLineStyle(QwtPlotMarker::VLine);
    m_triggerTime->setLinePen(QColor(255, 255, 255, 110), 1.0, Qt::SolidLine);
    QwtText triggerLabel(QStringLiteral("T"));
    triggerLabel.setColor(Qt::white);
    m_triggerTime->setLabel(triggerLabel);
    m_triggerTime->setLabelAlignment(Qt::AlignRight | Qt::AlignBottom);
    m_triggerTime->setVisible(false);
    m_triggerTime->attach(this);
    // Gives each curve its title and legend entry for the first time. It has to come after the
    // curves, the legend and both trigger markers exist, since channelChanged() reaches all of
    // them.
    for (int c = 0; c < Channels; ++c)
        channelChanged(c);
    connect(&m_channels, &CChannels::changed, this, &CScopePlot::channelChanged);

    m_zoomer = new QwtPlotZoomer(canvas);
    m_zoomer->setTrackerMode(QwtPicker::AlwaysOff);
    m_zoomer->setRubberBandPen(QPen(Qt::white, 1, Qt::DashLine));
    // The middle button pans; one step out is Ctrl with the right button.
    m_zoomer->setMousePattern(QwtEventPattern::MouseSelect3, Qt::RightButton, Qt::ControlModifier);
    // Drops the zoomer's step forward through its stack, which by default also sits on the middle
    // button.
    m_zoomer->setMousePattern(QwtEventPattern::MouseSelect6, Qt::NoButton);
    // The zoomer has already moved the axes when this arrives, which is why takeOverView() takes
    // the earlier time range from m_drawn and not from the axis.
    connect(m_zoomer, &QwtPlotZoomer::zoomed, this, [this] {
        // Back at the zoomer's base is back where zooming began.
        if (m_zoomer->zoomRectIndex() == 0)
            showFullView();
        else
            takeOverView(true);
    });
    m_cursor = new CursorPicker(canvas, [this](double time) { return cursorText(time); });
    m_panner = new QwtPlotPanner(canvas);
    m_panner->setMouseButton(Qt::MiddleButton);
    m_ctrlPanner = new QwtPlotPanner(canvas);
    m_ctrlPanner->setMouseButton(Qt::LeftButton, Qt::ControlModifier);
    for (QwtPlotPanner *panner : {m_panner, m_ctrlPanner})
        connect(panner, &QwtPanner::panned, this, [this] { takeOverView(true); });
    // Installed last, so that it sees the marker clicks and the wheel before
    // the zoomer, and a press before a zoom or a pan changes the axes.
    canvas->installEventFilter(this);

    setAxisScale(QwtPlot::xBottom, -m_windowSeconds, 0);
    setAxisScale(QwtPlot::yLeft, m_fixedMin, m_fixedMax);
}

CScopePlot::~CScopePlot() = default;

// Runs after the channel's meaning has changed in m_channels. The stored words stay valid, so the
// next refresh only has to convert them anew.
void CScopePlot::channelChanged(int channel)
{
    const SChannel &meaning = m_channels.at(channel);
    m_curves[channel]->setTitle(QwtText(meaning.label(), QwtText::PlainText));
    connectLegend();
    // Compares against the channel as the trigger last received it, not as it was before this
    // signal. Setting the trigger again hands it the new scale, offset and sign.
    updateAxisTitle();
    // Its values change: the level means something else. A new name does not.
    const SChannel &compared = m_trigger.channel();
    if (m_trigger.isActive() && m_trigger.settings().channel == channel
        && (compared.scale != meaning.scale || compared.offset != meaning.offset
            || compared.isSigned != meaning.isSigned))
        setTrigger(m_trigger.settings());
    updateTriggerMarkers(); // its label names the unit
    changed();
    emit markersChanged();
}

// Called after each change of title or visibility, as Qwt may have rebuilt or updated the entries
// by then. Repeating it is harmless: Qt does not install the same event filter twice on an object.
void CScopePlot::connectLegend()
{
    auto *legend = qobject_cast<QwtLegend *>(this->legend());
    if (!legend)
        return;
    if (QLayout *entries = legend->contentsWidget()->layout())
        entries->setSpacing(1);
    for (int c = 0; c < Channels; ++c) {
        if (QWidget *label = legend->legendWidget(itemToInfo(m_curves[c]))) {
            label->installEventFilter(this);
            label->setToolTip(QStringLiteral("Click: show or hide %1. Double click or right click: edit it.")
                                  .arg(m_channels.at(c).name));
            if (auto *entry = qobject_cast<QwtLegendLabel *>(label)) {
                // Brings the button in line when the channel was shown or hidden by other means
                // than a click, such as the menu.
                entry->setChecked(m_shown[c]);
                // Eight entries beside a short plot: close together, and a
                // hidden channel's dimmed.
                entry->setMargin(2);
                // Room for the frame a shown entry has around its text.
                entry->setMinimumWidth(entry->sizeHint().width() + 8);
                QPalette palette = entry->palette();
                palette.setColor(QPalette::WindowText, m_shown[c] ? CanvasTextColor : HiddenTextColor);
                palette.setColor(QPalette::Text, m_shown[c] ? CanvasTextColor : HiddenTextColor);
                entry->setPalette(palette);
            }
        }
    }
}

void CScopePlot::updateAxisTitle()
{
    // The values' unit when the channels shown share one.
    QStringList units;
    // Stays true only while each shown channel is an unscaled word without a unit; with no channel
    // shown it stays true as well.
    bool words = true;
    for (int c = 0; c < Channels; ++c) {
        if (!m_shown[c])
            continue;
        const SChannel &channel = m_channels.at(c);
        words = words && channel.unit.isEmpty() && channel.scale == 1 && channel.offset == 0;
        if (!channel.unit.isEmpty() && !units.contains(channel.unit))
            units.append(channel.unit);
    }
    QString title = words ? QStringLiteral("word") : QStringLiteral("value");
    // Lists up to three different units, so channels in V and A give "value (V, A)". With four or
    // more the list is left out and the title stays "value".
    if (!units.isEmpty() && units.size() <= 3)
        title += QStringLiteral(" (%1)").arg(units.join(QStringLiteral(", ")));
    setAxisTitle(QwtPlot::yLeft, QwtText(title, QwtText::PlainText));
}

void CScopePlot::setChannelShown(int channel, bool shown)
{
    // Ends the round trip: a legend click comes in here, and connectLegend() sets the button
    // again. m_shown must be changed before that call, as the button and its colour are read from
    // it.
    if (m_shown[channel] == shown)
        return;
    m_shown[channel] = shown;
    changed();
    m_curves[channel]->setVisible(shown);
    connectLegend();
    updateAxisTitle();
    emit channelShownChanged(channel, shown);
    emit markersChanged(); // the readout lists the visible channels
}

void CScopePlot::setWindowSeconds(double seconds)
{
    // A floor of 0.01 s keeps the time axis from shrinking to nothing or running backwards when
    // zero or a negative number is given.
    m_windowSeconds = std::max(0.01, seconds);
    // The trigger keeps its own copy of the window length in its settings, filled in by
    // setTrigger(), and would go on with the old one.
    if (m_trigger.isActive())
        setTrigger(m_trigger.settings());
    changed();
}

void CScopePlot::setPaused(bool paused)
{
    // Comes before the check for no change, so that running on always drops an active zoom,
    // whatever the pause state. Pausing leaves a zoom alone.
    if (!paused && m_zoom.active)
        endZoom();
    if (m_paused == paused)
        return;
    m_paused = paused;
    changed();
    emit pausedChanged(paused);
}

void CScopePlot::setAutoscale(bool on)
{
    m_autoscale = on;
    m_zoom.values = false; // the user's choice ends a zoom of the values
    changed();
    if (!on)
        setAxisScale(QwtPlot::yLeft, m_fixedMin, m_fixedMax);
}

void CScopePlot::setFixedRange(double min, double max)
{
    // Accepts the limits in either order. Equal limits would make an axis of no height, so 5 and 5
    // become 5 to 6.
    m_fixedMin = std::min(min, max);
    m_fixedMax = std::max(min, max);
    if (m_fixedMax == m_fixedMin)
        m_fixedMax = m_fixedMin + 1;
    changed();
    // With autoscale on, the range is only stored; setAutoscale(false) or the end of a value zoom
    // applies it later.
    if (!m_autoscale) {
        m_zoom.values = false;
        setAxisScale(QwtPlot::yLeft, m_fixedMin, m_fixedMax);
    }
}

void CScopePlot::setTrigger(const CTrigger::Settings &settings)
{
    // Changes a copy, so the caller's channel and window length are not what counts: the channel
    // is forced into range and the window is the plot's own. The trigger also receives the
    // channel's meaning, against which channelChanged() later compares.
    CTrigger::Settings set = settings;
    set.channel = std::clamp(settings.channel, 0, Channels - 1);
    set.windowSeconds = m_windowSeconds;
    m_trigger.setSettings(set, m_channels.at(set.channel));
    updateTriggerMarkers();
    changed();
}

void CScopePlot::armTrigger()
{
    m_trigger.arm();
    changed();
}

// Goes further than armTrigger() by forgetting the drawn view as well, against which refresh()
// decides whether to keep the points it already has.
void CScopePlot::restartTrigger()
{
    m_trigger.arm();
    m_drawn = View();
    changed();
}

// Sets colour, level and time even when the markers are hidden, so they are right once shown. It
// does not replot; the callers leave that to a refresh.
void CScopePlot::updateTriggerMarkers()
{
    const CTrigger::Settings &settings = m_trigger.settings();
    const bool active = m_trigger.isActive();
    const QColor colour = channelColor(settings.channel);
    m_triggerLevel->setVisible(active);
    m_triggerLevel->setYValue(settings.level);
    m_triggerLevel->setLinePen(colour, 1.0, Qt::DashLine);
    QwtText level(QStringLiteral("T %1").arg(valueWithUnit(m_channels.at(settings.channel), settings.level)),
                  QwtText::PlainText);
    level.setColor(colour);
    m_triggerLevel->setLabel(level);
    const CTrigger::Sweep &sweep = m_trigger.sweep();
    m_triggerTime->setVisible(active && sweep.valid);
    m_triggerTime->setXValue(sweep.time);
}

// Called once the axes have moved. The first call of a zoom saves what to return to; later ones
// must not overwrite it, or going back would end in the middle of the zoom.
void CScopePlot::takeOverView(bool valuesToo)
{
    if (!m_zoom.active) {
        m_zoom.active = true;
        m_zoom.wasPaused = m_paused;
        // As it was when the press or the wheel that began it came.
        m_zoom.time = QwtInterval(m_drawn.t0, m_drawn.t1);
        // Nothing drawn yet leaves no usable range in m_drawn, so the axis has to serve.
        if (m_zoom.time.width() <= 0)
            m_zoom.time = axisInterval(QwtPlot::xBottom);
    }
    // Only ever adds: a time-only wheel turn after a zoom of both axes must not hand the values
    // back to autoscale.
    m_zoom.values = m_zoom.values || valuesToo;
    changed();
    if (!m_paused) {
        m_paused = true;
        emit pausedChanged(true);
    }
    emit viewTakenOver();
}

// The zoom is cleared before the signals go out, so a slot that calls back in finds none active. A
// fixed range is put back here; with autoscale, showCurves() sets the axis at the next refresh.
void CScopePlot::endZoom()
{
    const Zoom zoom = m_zoom;
    m_zoom = Zoom();
    if (zoom.values && !m_autoscale)
        setAxisScale(QwtPlot::yLeft, m_fixedMin, m_fixedMax);
    changed();
    emit viewReturned();
}

void CScopePlot::showFullView()
{
    if (!m_zoom.active)
        return;
    // Both are copied first because endZoom() resets m_zoom.
    const bool wasPaused = m_zoom.wasPaused;
    const QwtInterval time = m_zoom.time;
    endZoom();
    if (wasPaused) {
        setAxisScale(QwtPlot::xBottom, time.minValue(), time.maxValue());
        // Qwt applies a new scale only when the axes are updated. The zoomer's base is read from
        // them in the next step, and a paused refresh() takes its time range from there too.
        updateAxes();
        m_zoomer->setZoomBase(false);
    } else {
        setPaused(false);
    }
}

void CScopePlot::zoomAt(const QPointF &canvasPoint, double notches, Qt::KeyboardModifiers modifiers)
{
    // Away from the user (a positive angle) zooms in, as maps and editors do.
    const double factor = std::pow(WheelStep, notches);
    const bool timeOnly = modifiers & Qt::ControlModifier;
    const bool valuesOnly = modifiers & Qt::ShiftModifier;
    if (timeOnly && valuesOnly)
        return;
    // Scales the distances from the pointer to both ends, so the value under it stays put. With 0
    // to 10 shown, the pointer at 3 and a factor of 0.8, the axis becomes 0.6 to 8.6.
    const auto scaleAbout = [this, factor](int axis, double pixel) {
        const QwtInterval shown = axisInterval(axis);
        const double at = invTransform(axis, pixel);
        setAxisScale(axis, at + (shown.minValue() - at) * factor, at + (shown.maxValue() - at) * factor);
    };
    if (!valuesOnly)
        scaleAbout(QwtPlot::xBottom, canvasPoint.x());
    if (!timeOnly)
        scaleAbout(QwtPlot::yLeft, canvasPoint.y());
    // Makes the new scales take effect now, so the axis intervals are current for a second wheel
    // turn that comes before the next refresh.
    replot();
    // After the axes moved, as after the zoomer's and the panners' moves.
    takeOverView(!timeOnly);
}

// The flag makes refresh() redraw even if the time range and frames are the same, as after a new
// scale. Drawing is left to whoever handles the signal, so several changes can share one replot.
void CScopePlot::changed()
{
    m_changed = true;
    emit needsRefresh();
}

void CScopePlot::resizeEvent(QResizeEvent *event)
{
    QwtPlot::resizeEvent(event);
    // The flag is not needed here: the canvas size is part of the view that refresh() builds and
    // compares.
    emit needsRefresh(); // the canvas' width: as many columns
}

double CScopePlot::viewStart() const
{
    return axisInterval(QwtPlot::xBottom).minValue();
}

double CScopePlot::viewEnd() const
{
    return axisInterval(QwtPlot::xBottom).maxValue();
}

// While this is true, time does not carry the view along. A pause takes its range from the axis, a
// held trigger from its sweep if there is one.
bool CScopePlot::isViewHeld() const
{
    return m_paused || !m_trigger.viewRuns();
}

// Expects now on the same clock as the history's times. Returns true only if it drew; a call with
// nothing new is cheap, so it can be made on each timer tick.
bool CScopePlot::refresh(double now)
{
    const QSize canvasSize = canvas()->size();
    const int width = std::max(1, canvasSize.width());
    // The trigger is updated during a pause too, but sweepShown then keeps its sweep from moving
    // the time axis.
    if (m_trigger.isActive() && m_trigger.update(now))
        updateTriggerMarkers();
    double t0, t1;
    const bool held = isViewHeld();
    if (held) {
        const CTrigger::Sweep &sweep = m_trigger.sweep();
        const QwtInterval shown = axisInterval(QwtPlot::xBottom);
        const bool sweepShown = !m_paused && sweep.valid;
        t0 = sweepShown ? sweep.t0 : shown.minValue();
        t1 = sweepShown ? sweep.t1 : shown.maxValue();
    } else {
        t1 = now;
        // Nothing new to show: the clock moves the view a step at a time.
        const double step = std::max(IdleStepSeconds, m_windowSeconds / width);
        if (!m_changed && m_history.serial(m_history.size()) == m_drawn.lastFrame && canvasSize == m_drawn.canvas
            && std::abs(now - m_drawn.t1) < step)
            t1 = m_drawn.t1;
        t0 = t1 - m_windowSeconds;
    }
    const CSampleHistory::Columns columns = m_history.columns(t0, t1, width);
    View view;
    view.t0 = t0;
    view.t1 = t1;
    view.canvas = canvasSize;
    // Serials rather than indices, because an index comes to mean another frame once the ring
    // drops old ones.
    view.firstFrame = m_history.serial(columns.first);
    view.lastFrame = m_history.serial(columns.last);
    if (!m_changed && view == m_drawn)
        return false;
    // A view that stays while the ring gives its frames up keeps what it drew.
    const bool framesGone = held && t0 == m_drawn.t0 && t1 == m_drawn.t1 && m_drawn.firstFrame >= 0
                            && m_drawn.firstFrame < m_history.serial(0);
    m_drawn = view;
    m_changed = false;
    // During a pause the axis is the source of the range and must not be written back.
    if (!m_paused)
        setAxisScale(QwtPlot::xBottom, t0, t1);
    if (!framesGone) {
        for (int c = 0; c < Channels; ++c) {
            const bool isSigned = m_channels.at(c).isSigned;
            if (m_shown[c])
                m_raw[c] = m_history.points(c, isSigned, columns, &m_breaks[c]);
            else
                m_raw[c].clear();
            m_curves[c]->rawSigned = isSigned;
        }
        // Needs m_raw and m_breaks as just filled from the same columns.
        measure(columns);
    }
    showCurves();
    // While the view is not paused, the zoomer's base keeps moving with it, so that a zoom starts
    // from recent axes and not from those at start-up. During a pause the base must stay, or there
    // would be no way back.
    if (!m_paused)
        m_zoomer->setZoomBase(false);
    replot();
    return true;
}

// A hidden channel gets an empty measurement, which replaces the figures from when it was last
// shown.
void CScopePlot::measure(const CSampleHistory::Columns &columns)
{
    for (int c = 0; c < Channels; ++c) {
        m_measurements[c] = m_shown[c]
                                ? SMeasurement::measure(m_history, c, m_channels.at(c), columns, m_raw[c], m_breaks[c])
                                : SMeasurement();
    }
}

// Turns the stored words into channel values, hands them to the curves and fits the value axis.
// m_raw is never scaled, so calling this again does not apply a scale twice.
void CScopePlot::showCurves()
{
    bool any = false;
    double low = 0, high = 0;
    bool anyShown = false;
    double emptyLow = 0, emptyHigh = 0; // what the words could show, when there are none
    m_pointsDrawn = 0;
    for (int c = 0; c < Channels; ++c) {
        if (!m_shown[c]) {
            m_curves[c]->setStretches({}, {});
            continue;
        }
        const SChannel &channel = m_channels.at(c);
        // Happens when the sign was changed while refresh() kept the old points; freshly fetched
        // ones already match.
        if (m_curves[c]->rawSigned != channel.isSigned) {
            reinterpret(m_raw[c], channel.isSigned);
            m_curves[c]->rawSigned = channel.isSigned;
        }
        // The words themselves are shared with the curve, not copied.
        QVector<QPointF> values = m_raw[c];
        const bool asWords = channel.scale == 1 && channel.offset == 0;
        for (int i = 0; i < values.size(); ++i) {
            const QPointF &raw = m_raw[c].at(i);
            const double value = asWords ? raw.y() : channel.valueOfRaw(raw.y());
            // The first write detaches this vector from m_raw, which goes on holding the words.
            // Unscaled channels skip the write and so avoid the copy.
            if (!asWords)
                values[i].setY(value);
            // A point outside the view still goes to the curve but must not stretch the value
            // axis.
            if (raw.x() < m_drawn.t0 || raw.x() > m_drawn.t1)
                continue;
            low = any ? std::min(low, value) : value;
            high = any ? std::max(high, value) : value;
            any = true;
        }
        const double a = channel.valueOfRaw(channel.isSigned ? -32768 : 0);
        const double b = channel.valueOfRaw(channel.isSigned ? 32767 : 65535);
        // The two ends are compared rather than assumed in order, since a conversion with a
        // negative scale turns them round.
        emptyLow = anyShown ? std::min({emptyLow, a, b}) : std::min(a, b);
        emptyHigh = anyShown ? std::max({emptyHigh, a, b}) : std::max(a, b);
        anyShown = true;
        m_pointsDrawn += values.size();
        m_curves[c]->setStretches(values, m_breaks[c]);
    }
    // A fixed range, or one the user zoomed to, stays as it is; the curves above have been updated
    // all the same.
    if (!m_autoscale || m_zoom.values)
        return;
    if (!any) {
        // No points in view: the axis spans what the shown channels could hold. With no channel
        // shown both limits are 0, which becomes 0 to 1.
        low = emptyLow;
        high = emptyHigh > emptyLow ? emptyHigh : emptyLow + 1;
    }
    // Five percent on each side. A flat line at 200 has no height of its own, so it gets 5% of its
    // value, 190 to 210; a flat line at zero gets the tiny minimum, as an axis needs some width.
    const double margin = high > low ? (high - low) * 0.05 : std::max(1e-9, std::abs(high) * 0.05);
    setAxisScale(QwtPlot::yLeft, low - margin, high + margin);
}

void CScopePlot::replot()
{
    ++m_replots;
    QwtPlot::replot();
}

// Gives the frame nearest to the time, not a value between frames, and includes hidden channels.
// An empty history leaves valid unset, which callers check before using the values.
CScopePlot::Reading CScopePlot::readingAt(double time) const
{
    Reading reading;
    const int index = m_history.nearest(time);
    if (index < 0)
        return reading;
    reading.valid = true;
    reading.time = m_history.time(index);
    // The word is read unsigned and cast to 16 bits; the channel's value() does the conversion
    // from there, so the sign is not applied here.
    for (int c = 0; c < Channels; ++c)
        reading.values[c] = m_channels.at(c).value(static_cast<quint16>(m_history.value(c, index, false)));
    return reading;
}

QString CScopePlot::cursorText(double time) const
{
    QStringList lines {QStringLiteral("t %1").arg(seconds(time))};
    const Reading reading = readingAt(time);
    if (reading.valid) {
        lines.first() += QStringLiteral("  (frame at %1)").arg(seconds(reading.time));
        for (int c = 0; c < Channels; ++c) {
            if (m_shown[c])
                lines.append(QStringLiteral("%1 %2").arg(m_channels.at(c).name,
                                                         valueWithUnit(m_channels.at(c), reading.values[c])));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Stores the frame's raw words for each channel, hidden ones included. The marker keeps its
// readings after the ring has dropped the frame, and they follow later changes of scale or sign.
void CScopePlot::setMarker(Marker marker, double time)
{
    // On the frame nearest the click, so that differences are between frames.
    const int index = m_history.nearest(time);
    MarkedFrame &marked = m_markedFrames[marker];
    marked.valid = index >= 0;
    for (int c = 0; marked.valid && c < Channels; ++c)
        marked.words[c] = static_cast<quint16>(m_history.value(c, index, false));
    // With no frames the marker still goes where the user clicked, but has no values to show.
    m_markers[marker]->setXValue(marked.valid ? m_history.time(index) : time);
    m_markers[marker]->setVisible(true);
    // Drawn straight away: refresh() may see no change in the view and would not draw the moved
    // marker.
    replot();
    emit markersChanged();
}

void CScopePlot::clearMarkers()
{
    for (int m = 0; m < 2; ++m) {
        m_markers[m]->setVisible(false);
        m_markedFrames[m] = MarkedFrame();
    }
    replot();
    emit markersChanged();
}

bool CScopePlot::hasMarker(Marker marker) const
{
    return m_markers[marker]->isVisible();
}

// A hidden marker still has its last position here, so ask hasMarker() first.
double CScopePlot::markerTime(Marker marker) const
{
    return m_markers[marker]->xValue();
}

// Converted on each call from the stored word. The result is NaN without a marker or without a
// frame under it, so compare with care: NaN equals nothing, itself included.
double CScopePlot::markerValue(Marker marker, int channel) const
{
    const MarkedFrame &marked = m_markedFrames[marker];
    if (!hasMarker(marker) || !marked.valid)
        return std::nan("");
    return m_channels.at(channel).value(marked.words[channel]);
}

QString CScopePlot::markerText() const
{
    const bool a = hasMarker(MarkerA);
    const bool b = hasMarker(MarkerB);
    if (!a && !b)
        return QString();
    QStringList parts;
    // Exactly one is set, since the case of neither has returned already.
    if (a != b) {
        // One marker: where it is and what each channel holds there.
        const Marker only = a ? MarkerA : MarkerB;
        parts.append(QStringLiteral("%1 %2").arg(only == MarkerA ? QStringLiteral("A") : QStringLiteral("B"),
                                                 seconds(markerTime(only))));
        for (int c = 0; c < Channels && m_markedFrames[only].valid; ++c) {
            if (m_shown[c])
                parts.append(QStringLiteral("%1 %2").arg(m_channels.at(c).name,
                                                         valueWithUnit(m_channels.at(c), markerValue(only, c))));
        }
        return parts.join(QStringLiteral("  "));
    }
    const double ta = markerTime(MarkerA);
    const double tb = markerTime(MarkerB);
    // Differences are B minus A and keep their sign: A at 1.200 s and B at 1.180 s give -0.020 s.
    // The frequency uses the size alone, 50 Hz here.
    parts << QStringLiteral("A %1").arg(seconds(ta)) << QStringLiteral("B %1").arg(seconds(tb))
          << QStringLiteral("\u0394t %1").arg(seconds(tb - ta));
    // Δt is good to a millisecond: no more digits than that.
    if (tb != ta)
        parts << QStringLiteral("1/\u0394t %1 Hz").arg(QString::number(1 / std::abs(tb - ta), 'g', 4));
    // Both frames are needed, as markerValue() gives NaN for a marker set on an empty history.
    if (m_markedFrames[MarkerA].valid && m_markedFrames[MarkerB].valid) {
        for (int c = 0; c < Channels; ++c) {
            if (m_shown[c])
                parts.append(
                    QStringLiteral("\u0394%1 %2")
                        .arg(m_channels.at(c).name,
                             valueWithUnit(m_channels.at(c), markerValue(MarkerB, c) - markerValue(MarkerA, c), true)));
        }
    }
    return parts.join(QStringLiteral("  "));
}

bool CScopePlot::eventFilter(QObject *object, QEvent *event)
{
    if (object == canvas()) {
        if (event->type() == QEvent::Wheel) {
            auto *wheel = static_cast<QWheelEvent *>(event);
            // Some systems turn Shift with the wheel into a sideways turn.
            const QPoint angle = wheel->angleDelta();
            const int delta = angle.y() != 0 ? angle.y() : angle.x();
            // One notch of a common wheel is 120 units. Finer devices send less, so 30 becomes a
            // quarter notch and zooms by that much less.
            if (delta != 0)
                zoomAt(wheel->position(), delta / 120.0, wheel->modifiers());
            // The wheel ends here even when it did nothing, so neither the zoomer nor a
            // surrounding scroll area acts on it as well.
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Shift must be the only modifier; a press with Ctrl as well is passed on.
            if (mouse->modifiers() == Qt::ShiftModifier
                && (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton)) {
                const double time = invTransform(QwtPlot::xBottom, mouse->pos().x());
                setMarker(mouse->button() == Qt::LeftButton ? MarkerA : MarkerB, time);
                // Swallowing the press keeps the zoomer from starting a rubber band or stepping
                // out on the same click.
                return true;
            }
        }
        return QwtPlot::eventFilter(object, event);
    }
    // A legend entry: a double click or its menu edits the channel.
    if (event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::ContextMenu) {
        for (int c = 0; c < Channels; ++c) {
            auto *legend = qobject_cast<QwtLegend *>(this->legend());
            // Entries are looked up afresh rather than remembered, because Qwt may replace its
            // widgets. An object that matches none falls through to the base class.
            if (!legend || legend->legendWidget(itemToInfo(m_curves[c])) != object)
                continue;
            if (event->type() == QEvent::MouseButtonDblClick) {
                emit channelEditRequested(c);
                return false; // the entry takes its click as ever
            }
            QMenu menu;
            menu.addAction(QStringLiteral("Edit %1...").arg(m_channels.at(c).name),
                           [this, c] { emit channelEditRequested(c); });
            menu.addAction(m_shown[c] ? QStringLiteral("Hide") : QStringLiteral("Show"),
                           [this, c] { setChannelShown(c, !m_shown[c]); });
            // Blocks until the menu closes, and the chosen action runs inside the call. It may
            // change the legend through setChannelShown(), so neither the object nor the event is
            // used afterwards.
            menu.exec(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
    }
    return QwtPlot::eventFilter(object, event);
}
