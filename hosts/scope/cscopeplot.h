// SPDX-License-Identifier: MIT
#ifndef CSCOPEPLOT_H
#define CSCOPEPLOT_H

#include "cchannels.h"
#include "csamplehistory.h"
#include "ctrigger.h"
#include "smeasurement.h"

#include <qwt_plot.h>

#include <array>

class QwtPlotCurve;
class QwtPlotMarker;
class QwtPlotPanner;
class QwtPlotPicker;
class QwtPlotZoomer;

// The eight channels as eight curves against time, drawn by Qwt from a
// CSampleHistory it only reads, each word shown as its channel's value
// (CChannels: name, unit, scale and offset).
//
// refresh(), called on the window's redraw timer, picks the view: a window
// of a few seconds that scrolls along with the newest time, the sweep the
// trigger took (held until the next), or, while paused, what the user
// zoomed or panned to. It asks the history for at most two points per pixel
// column of each channel shown, measures each (SMeasurement) and replots: a
// redraw costs what the plot's width costs, however many frames the window
// holds. It replots only when something changed: other frames in view, the
// view moved (a pan, a zoom, the clock, a sweep), the canvas resized, or a
// setting of the plot. With nothing new to show, a scrolling view follows
// the clock only a step at a time (IdleStepSeconds, or a pixel column when
// that is longer). A sweep whose frames the history has given up since
// stays drawn as it was.
//
// Where the history's stretches break (a gap in the stream, the port gone
// for a while) no line is drawn; a stretch of one point shows as a dot.
//
// The mouse: the wheel zooms in (away from you) and out, about the pointer,
// Ctrl with it the time axis alone and Shift the values alone; a drag with
// the left button zooms into a rectangle, the right button goes back to
// where the zooming began and Ctrl with it one step; a drag with the middle
// button (or Ctrl and the left) pans. Any of them pauses the view, and
// showFullView() (the Home key) or resuming goes back to what was shown
// before. A line and the values of every visible channel follow the
// pointer; Shift with the left button sets marker A, Shift with the right
// marker B, and markerText() reads them.
//
// Main thread only.
class CScopePlot : public QwtPlot
{
    Q_OBJECT

public:
    static constexpr int Channels = CSampleHistory::Channels;
    static constexpr double IdleStepSeconds = 0.25;
    static constexpr double WheelStep = 0.8; // of the span, per notch of the wheel
    enum Marker { MarkerA, MarkerB };

    // What every channel holds at one moment: the frame nearest to it.
    struct Reading
    {
        bool valid = false;
        double time = 0;
        std::array<double, Channels> values {};
    };

    explicit CScopePlot(const CSampleHistory &history, QWidget *parent = nullptr);
    ~CScopePlot() override;

    static QColor channelColor(int channel);
    static const QColor CanvasColor;
    static const QColor CanvasTextColor;
    // palette with the canvas' ground and text, for what beside the plot
    // shows the channels' colours, which were chosen for that ground.
    static QPalette onCanvas(QPalette palette);

    CChannels &channels() { return m_channels; }
    const CChannels &channels() const { return m_channels; }

    void setChannelShown(int channel, bool shown);
    bool isChannelShown(int channel) const { return m_shown[channel]; }
    void setWindowSeconds(double seconds);
    double windowSeconds() const { return m_windowSeconds; }
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // The user's choice; while a zoom or a pan holds the values' axis it
    // waits (isZoomed()).
    void setAutoscale(bool on);
    bool autoscale() const { return m_autoscale; }
    void setFixedRange(double min, double max);
    // The user zoomed or panned, and the view is not back yet.
    bool isZoomed() const { return m_zoom.active; }
    // Back to the view before the first zoom or pan: running again unless
    // it was paused by hand, the values' axis as it was set.
    void showFullView();

    // The trigger's settings (its channel's meaning is taken from channels()).
    void setTrigger(const CTrigger::Settings &settings);
    const CTrigger &trigger() const { return m_trigger; }
    // Single: take the next sweep.
    void armTrigger();
    // The history was cleared: the trigger starts again on its new clock.
    void restartTrigger();

    // Redraws with the newest time at `now` (seconds on the history's clock),
    // or the sweep, or while paused the part of the history in view; true
    // when it replotted.
    bool refresh(double now);
    // The time at the left edge of the view.
    double viewStart() const;
    double viewEnd() const;
    // The view does not move: paused, zoomed, or a sweep held.
    bool isViewHeld() const;
    // The next refresh replots even when nothing it can see changed.
    void invalidate() { m_changed = true; }
    // Points drawn at the last refresh, all channels together.
    int pointsDrawn() const { return m_pointsDrawn; }
    // Replots since construction, Qwt's own (a zoom, a pan) with them.
    int replots() const { return m_replots; }
    void replot() override;
    // Each channel in the view at the last refresh (frames 0 for one hidden).
    const std::array<SMeasurement, Channels> &measurements() const { return m_measurements; }

    Reading readingAt(double time) const;
    QString cursorText(double time) const;
    void setMarker(Marker marker, double time);
    void clearMarkers();
    bool hasMarker(Marker marker) const;
    double markerTime(Marker marker) const;
    // A marked frame's value of a channel (NaN while the marker is not set).
    double markerValue(Marker marker, int channel) const;
    // With A alone its time and the visible channels' values there; with
    // both, their times, Δt, 1/Δt and each visible channel's difference.
    QString markerText() const;

    // The wheel as the user turns it, at a point of the canvas; for tests.
    void zoomAt(const QPointF &canvasPoint, double notches, Qt::KeyboardModifiers modifiers);

signals:
    // The user zoomed or panned: the plot paused and its axes are held.
    void viewTakenOver();
    // showFullView() or a resume ended the zoom.
    void viewReturned();
    void pausedChanged(bool paused);
    // Something refresh() draws changed (a setting, the canvas' size): for
    // a window that calls it only when there is something to draw.
    void needsRefresh();
    void channelShownChanged(int channel, bool shown);
    void markersChanged();
    // A legend entry asked for its channel to be edited.
    void channelEditRequested(int channel);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void takeOverView(bool valuesToo);
    void endZoom();
    void changed(); // a setting changed: the next refresh replots
    void channelChanged(int channel);
    void updateTriggerMarkers();
    void updateAxisTitle();
    // Draws the raw points kept for each channel as the channels' values.
    void showCurves();
    void measure(const CSampleHistory::Columns &columns);
    void connectLegend();

    // What the last refresh drew: the same again needs no replot.
    struct View
    {
        double t0 = 0;
        double t1 = 0;
        QSize canvas;
        qint64 firstFrame = -1; // serials of the frames behind it, [first, last)
        qint64 lastFrame = -1;

        bool operator==(const View &other) const
        {
            return t0 == other.t0 && t1 == other.t1 && canvas == other.canvas && firstFrame == other.firstFrame
                   && lastFrame == other.lastFrame;
        }
    };

    // What was shown before the first zoom or pan, to go back to.
    struct Zoom
    {
        bool active = false;
        bool values = false; // the values' axis is held too
        bool wasPaused = false;
        QwtInterval time;
    };

    const CSampleHistory &m_history;
    CChannels m_channels;
    CTrigger m_trigger;
    class StretchCurve; // a curve that breaks where its stretches do
    std::array<StretchCurve *, Channels> m_curves {};
    std::array<bool, Channels> m_shown {};
    // The words behind each curve as the history gave them, and where their
    // stretches begin: a change of scale redraws them without the history.
    std::array<QVector<QPointF>, Channels> m_raw;
    std::array<QVector<int>, Channels> m_breaks;
    std::array<SMeasurement, Channels> m_measurements {};
    std::array<QwtPlotMarker *, 2> m_markers {};
    // The frame each marker was set on, kept: looked up again by its time,
    // it could be another frame of the same millisecond, or a newer one
    // once the history's ring has overwritten it.
    struct MarkedFrame
    {
        bool valid = false;
        std::array<quint16, Channels> words {};
    };
    std::array<MarkedFrame, 2> m_markedFrames {};
    QwtPlotMarker *m_triggerLevel = nullptr;
    QwtPlotMarker *m_triggerTime = nullptr;
    QwtPlotZoomer *m_zoomer = nullptr;
    QwtPlotPicker *m_cursor = nullptr;
    QwtPlotPanner *m_panner = nullptr;
    QwtPlotPanner *m_ctrlPanner = nullptr;
    double m_windowSeconds = 5;
    bool m_paused = false;
    bool m_autoscale = true;
    double m_fixedMin = 0;
    double m_fixedMax = 65535;
    Zoom m_zoom;
    int m_pointsDrawn = 0;
    int m_replots = 0;
    View m_drawn;
    bool m_changed = true; // a setting changed since the last refresh
};

#endif // CSCOPEPLOT_H
