#include "cscopeplot.h"

#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_zoomer.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_map.h>

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const QColor CanvasColor(18, 22, 30);

// The zoomer is also the cursor: its tracker text is the plot's reading at
// the pointer.
class CursorZoomer : public QwtPlotZoomer
{
public:
    CursorZoomer(QWidget *canvas, std::function<QString(double)> text)
        : QwtPlotZoomer(canvas)
        , m_text(std::move(text))
    {
        setTrackerMode(AlwaysOn);
        setRubberBandPen(QPen(Qt::white, 1, Qt::DashLine));
        setTrackerPen(QPen(Qt::white));
        // The middle button pans; one step out is Ctrl with the right button.
        setMousePattern(MouseSelect3, Qt::RightButton, Qt::ControlModifier);
        setMousePattern(MouseSelect6, Qt::NoButton);
    }

protected:
    QwtText trackerTextF(const QPointF &position) const override
    {
        QwtText text(m_text(position.x()));
        text.setRenderFlags(Qt::AlignLeft);
        text.setColor(Qt::white);
        QColor background(CanvasColor);
        background.setAlpha(210);
        text.setBackgroundBrush(background);
        return text;
    }

private:
    std::function<QString(double)> m_text;
};

// The wheel zooms; the plot hears of it before the axes change.
class WheelMagnifier : public QwtPlotMagnifier
{
public:
    WheelMagnifier(QWidget *canvas, std::function<void()> before)
        : QwtPlotMagnifier(canvas)
        , m_before(std::move(before))
    {
        setMouseButton(Qt::NoButton);
        setWheelFactor(0.85);
    }

protected:
    void rescale(double factor) override
    {
        m_before();
        QwtPlotMagnifier::rescale(factor);
    }

private:
    std::function<void()> m_before;
};

QString seconds(double time)
{
    return QStringLiteral("%1 s").arg(time, 0, 'f', 3);
}

} // namespace

class CScopePlot::StretchCurve : public QwtPlotCurve
{
public:
    using QwtPlotCurve::QwtPlotCurve;

    // The points, and those of them that begin a stretch.
    void setStretches(const QVector<QPointF> &points, const QVector<int> &breaks)
    {
        setSamples(points);
        m_breaks = breaks;
    }

protected:
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                    int from, int to) const override
    {
        if (to < 0)
            to = static_cast<int>(dataSize()) - 1;
        int begin = from;
        for (int next : m_breaks) {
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
        if (from != to)
            return;
        // A line of one point would not show: a dot in its place.
        const QPointF point = sample(from);
        QPen dot = pen();
        dot.setWidthF(3);
        dot.setCapStyle(Qt::SquareCap);
        painter->save();
        painter->setPen(dot);
        painter->drawPoint(QPointF(xMap.transform(point.x()), yMap.transform(point.y())));
        painter->restore();
    }

    QVector<int> m_breaks;
};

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

QString CScopePlot::channelName(int channel)
{
    return QStringLiteral("W%1").arg(channel + 1);
}

CScopePlot::CScopePlot(const CSampleHistory &history, QWidget *parent)
    : QwtPlot(parent)
    , m_history(history)
{
    m_shown.fill(true);
    setAutoReplot(false);
    auto *canvas = new QwtPlotCanvas();
    canvas->setFrameStyle(QFrame::NoFrame);
    // A replot paints at once, on the redraw timer, rather than whenever
    // the event loop next gets to it.
    canvas->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, true);
    setCanvas(canvas);
    setCanvasBackground(CanvasColor);
    plotLayout()->setAlignCanvasToScales(true);
    setAxisTitle(QwtPlot::xBottom, QStringLiteral("time (s)"));
    setAxisTitle(QwtPlot::yLeft, QStringLiteral("word"));

    auto *grid = new QwtPlotGrid();
    grid->setPen(QColor(90, 100, 115), 0.0, Qt::DotLine);
    grid->attach(this);

    for (int c = 0; c < Channels; ++c) {
        auto *curve = new StretchCurve(channelName(c));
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

    // A legend in the channels' colours; clicking an entry shows or hides it.
    auto *legend = new QwtLegend();
    legend->setDefaultItemMode(QwtLegendData::Checkable);
    // On the canvas' dark ground, where the channels' colours were chosen for.
    QPalette dark = legend->palette();
    dark.setColor(QPalette::Window, CanvasColor);
    dark.setColor(QPalette::Base, CanvasColor);
    dark.setColor(QPalette::Button, CanvasColor.lighter(160));
    dark.setColor(QPalette::WindowText, QColor(220, 224, 230));
    dark.setColor(QPalette::Text, QColor(220, 224, 230));
    dark.setColor(QPalette::ButtonText, QColor(220, 224, 230));
    legend->setPalette(dark);
    legend->setAutoFillBackground(true);
    legend->contentsWidget()->setAutoFillBackground(true);
    insertLegend(legend, QwtPlot::RightLegend);
    connect(legend, &QwtLegend::checked, this, [this](const QVariant &info, bool on, int) {
        for (int c = 0; c < Channels; ++c) {
            if (infoToItem(info) == m_curves[c])
                setChannelShown(c, on);
        }
    });
    for (int c = 0; c < Channels; ++c) {
        if (auto *label = qobject_cast<QwtLegendLabel *>(legend->legendWidget(itemToInfo(m_curves[c]))))
            label->setChecked(true);
    }

    for (int m = 0; m < 2; ++m) {
        auto *marker = new QwtPlotMarker();
        marker->setLineStyle(QwtPlotMarker::VLine);
        marker->setLinePen(QColor(255, 255, 255, 200), 1.0, Qt::DashLine);
        QwtText label(m == MarkerA ? QStringLiteral("A") : QStringLiteral("B"));
        label.setColor(Qt::white);
        marker->setLabel(label);
        marker->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
        marker->setVisible(false);
        marker->attach(this);
        m_markers[m] = marker;
    }

    m_zoomer = new CursorZoomer(canvas, [this](double time) { return cursorText(time); });
    connect(m_zoomer, &QwtPlotZoomer::zoomed, this, [this] { takeOverView(); });
    m_panner = new QwtPlotPanner(canvas);
    m_panner->setMouseButton(Qt::MiddleButton);
    m_ctrlPanner = new QwtPlotPanner(canvas);
    m_ctrlPanner->setMouseButton(Qt::LeftButton, Qt::ControlModifier);
    for (QwtPlotPanner *panner : {m_panner, m_ctrlPanner})
        connect(panner, &QwtPanner::panned, this, [this] { takeOverView(); });
    new WheelMagnifier(canvas, [this] { takeOverView(); });
    // Installed last, so that it sees the marker clicks before the zoomer.
    canvas->installEventFilter(this);

    setAxisScale(QwtPlot::xBottom, -m_windowSeconds, 0);
    setAxisScale(QwtPlot::yLeft, m_fixedMin, m_fixedMax);
}

CScopePlot::~CScopePlot() = default;

void CScopePlot::setChannelShown(int channel, bool shown)
{
    if (m_shown[channel] == shown)
        return;
    m_shown[channel] = shown;
    changed();
    m_curves[channel]->setVisible(shown);
    if (auto *legend = qobject_cast<QwtLegend *>(this->legend())) {
        if (auto *label = qobject_cast<QwtLegendLabel *>(legend->legendWidget(itemToInfo(m_curves[channel]))))
            label->setChecked(shown);
    }
    emit channelShownChanged(channel, shown);
    emit markersChanged(); // the readout lists the visible channels
}

void CScopePlot::setWindowSeconds(double seconds)
{
    m_windowSeconds = std::max(0.01, seconds);
    changed();
}

void CScopePlot::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    changed();
    emit pausedChanged(paused);
}

void CScopePlot::setAutoscale(bool on)
{
    m_autoscale = on;
    changed();
    if (!on)
        setAxisScale(QwtPlot::yLeft, m_fixedMin, m_fixedMax);
}

void CScopePlot::setFixedRange(double min, double max)
{
    m_fixedMin = std::min(min, max);
    m_fixedMax = std::max(min, max);
    if (m_fixedMax == m_fixedMin)
        m_fixedMax = m_fixedMin + 1;
    changed();
    if (!m_autoscale)
        setAxisScale(QwtPlot::yLeft, m_fixedMin, m_fixedMax);
}

void CScopePlot::setSigned(bool isSigned)
{
    m_signed = isSigned;
    changed();
    emit markersChanged();
}

void CScopePlot::takeOverView()
{
    m_autoscale = false;
    changed();
    const bool wasPaused = m_paused;
    m_paused = true;
    if (!wasPaused)
        emit pausedChanged(true);
    emit viewTakenOver();
}

void CScopePlot::changed()
{
    m_changed = true;
    emit needsRefresh();
}

void CScopePlot::resizeEvent(QResizeEvent *event)
{
    QwtPlot::resizeEvent(event);
    emit needsRefresh(); // the canvas' width: as many columns
}

double CScopePlot::viewStart() const
{
    return axisInterval(QwtPlot::xBottom).minValue();
}

bool CScopePlot::refresh(double now)
{
    const QSize canvasSize = canvas()->size();
    double t0, t1;
    if (m_paused) {
        const QwtInterval shown = axisInterval(QwtPlot::xBottom);
        t0 = shown.minValue();
        t1 = shown.maxValue();
    } else {
        t1 = now;
        // Nothing new to show: the clock moves the view a step at a time.
        const double step = std::max(IdleStepSeconds, m_windowSeconds / std::max(1, canvasSize.width()));
        if (!m_changed && m_history.serial(m_history.size()) == m_drawn.lastFrame && canvasSize == m_drawn.canvas
            && std::abs(now - m_drawn.t1) < step)
            t1 = m_drawn.t1;
        t0 = t1 - m_windowSeconds;
    }
    const CSampleHistory::Columns columns = m_history.columns(t0, t1, std::max(1, canvasSize.width()));
    View view;
    view.t0 = t0;
    view.t1 = t1;
    view.canvas = canvasSize;
    view.firstFrame = m_history.serial(columns.first);
    view.lastFrame = m_history.serial(columns.last);
    if (!m_changed && view == m_drawn)
        return false;
    m_drawn = view;
    m_changed = false;
    if (!m_paused)
        setAxisScale(QwtPlot::xBottom, t0, t1);
    updateCurves(columns);
    if (!m_paused)
        m_zoomer->setZoomBase(false);
    replot();
    return true;
}

void CScopePlot::replot()
{
    ++m_replots;
    QwtPlot::replot();
}

void CScopePlot::updateCurves(const CSampleHistory::Columns &columns)
{
    bool any = false;
    double low = 0, high = 0;
    m_pointsDrawn = 0;
    QVector<int> breaks;
    for (int c = 0; c < Channels; ++c) {
        if (!m_shown[c]) {
            m_curves[c]->setStretches({}, {});
            continue;
        }
        const QVector<QPointF> points = m_history.points(c, m_signed, columns, &breaks);
        for (const QPointF &point : points) {
            if (point.x() < columns.t0 || point.x() > columns.t1)
                continue;
            low = any ? std::min(low, point.y()) : point.y();
            high = any ? std::max(high, point.y()) : point.y();
            any = true;
        }
        m_pointsDrawn += points.size();
        m_curves[c]->setStretches(points, breaks);
    }
    if (!m_autoscale)
        return;
    if (!any) {
        low = m_signed ? -32768 : 0;
        high = m_signed ? 32767 : 65535;
    }
    const double margin = std::max(1.0, (high - low) * 0.05);
    setAxisScale(QwtPlot::yLeft, low - margin, high + margin);
}

CScopePlot::Reading CScopePlot::readingAt(double time) const
{
    Reading reading;
    const int index = m_history.nearest(time);
    if (index < 0)
        return reading;
    reading.valid = true;
    reading.time = m_history.time(index);
    for (int c = 0; c < Channels; ++c)
        reading.values[c] = m_history.value(c, index, m_signed);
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
                lines.append(QStringLiteral("%1 %2").arg(channelName(c)).arg(reading.values[c]));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void CScopePlot::setMarker(Marker marker, double time)
{
    // On the frame nearest the click, so that differences are between frames.
    const int index = m_history.nearest(time);
    MarkedFrame &marked = m_markedFrames[marker];
    marked.valid = index >= 0;
    for (int c = 0; marked.valid && c < Channels; ++c)
        marked.words[c] = static_cast<quint16>(m_history.value(c, index, false));
    m_markers[marker]->setXValue(marked.valid ? m_history.time(index) : time);
    m_markers[marker]->setVisible(true);
    m_markerSet[marker] = true;
    replot();
    emit markersChanged();
}

void CScopePlot::clearMarkers()
{
    for (int m = 0; m < 2; ++m) {
        m_markers[m]->setVisible(false);
        m_markerSet[m] = false;
        m_markedFrames[m] = MarkedFrame();
    }
    replot();
    emit markersChanged();
}

bool CScopePlot::hasMarker(Marker marker) const
{
    return m_markerSet[marker];
}

QString CScopePlot::markerText() const
{
    if (!m_markerSet[MarkerA] || !m_markerSet[MarkerB])
        return QString();
    const MarkedFrame &a = m_markedFrames[MarkerA];
    const MarkedFrame &b = m_markedFrames[MarkerB];
    const auto value = [this](quint16 word) { return m_signed ? static_cast<qint16>(word) : word; };
    const double ta = m_markers[MarkerA]->xValue();
    const double tb = m_markers[MarkerB]->xValue();
    QStringList parts {QStringLiteral("A %1").arg(seconds(ta)), QStringLiteral("B %1").arg(seconds(tb)),
                       QStringLiteral("\u0394t %1").arg(seconds(tb - ta))};
    if (a.valid && b.valid) {
        for (int c = 0; c < Channels; ++c) {
            if (!m_shown[c])
                continue;
            const int difference = value(b.words[c]) - value(a.words[c]);
            parts.append(QStringLiteral("\u0394%1 %2%3")
                             .arg(channelName(c), difference > 0 ? QStringLiteral("+") : QString())
                             .arg(difference));
        }
    }
    return parts.join(QStringLiteral("  "));
}

bool CScopePlot::eventFilter(QObject *object, QEvent *event)
{
    if (object == canvas() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->modifiers() == Qt::ShiftModifier
            && (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton)) {
            const double time = invTransform(QwtPlot::xBottom, mouse->pos().x());
            setMarker(mouse->button() == Qt::LeftButton ? MarkerA : MarkerB, time);
            return true;
        }
    }
    return QwtPlot::eventFilter(object, event);
}
