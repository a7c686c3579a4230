#ifndef CSCOPEPLOT_H
#define CSCOPEPLOT_H

#include "csamplehistory.h"

#include <qwt_plot.h>

#include <array>

class QwtPlotCurve;
class QwtPlotMarker;
class QwtPlotPanner;
class QwtPlotZoomer;

// The eight words of the frames as eight curves against time, drawn by Qwt
// from a CSampleHistory it only reads.
//
// refresh(), called on the window's redraw timer, scrolls a window of a few
// seconds along with the newest time, asks the history for at most two
// points per pixel column of each channel shown, and replots: a redraw costs
// what the plot's width costs, however many frames the window holds. It
// replots only when something changed: other frames in view, the view moved
// (a pan, a zoom, the clock), the canvas resized, or a setting of the plot.
// With nothing new to show, a scrolling view follows the clock only a step
// at a time (IdleStepSeconds, or a pixel column when that is longer).
//
// Where the history's stretches break (a gap in the stream, the port gone
// for a while) no line is drawn; a stretch of one point shows as a dot.
//
// The mouse: the wheel zooms, a drag with the left button zooms into a
// rectangle and the right button steps back out, a drag with the middle
// button (or Ctrl and the left) pans; any of them pauses the scrolling.
// The pointer's cursor shows every visible channel's value at that time;
// Shift with the left button sets marker A, Shift with the right marker B,
// and markerText() gives their time and value differences.
//
// Main thread only.
class CScopePlot : public QwtPlot
{
    Q_OBJECT

public:
    static constexpr int Channels = CSampleHistory::Channels;
    static constexpr double IdleStepSeconds = 0.25;
    enum Marker { MarkerA, MarkerB };

    // What a channel holds at one moment: the frame nearest to it.
    struct Reading
    {
        bool valid = false;
        double time = 0;
        std::array<int, Channels> values {};
    };

    explicit CScopePlot(const CSampleHistory &history, QWidget *parent = nullptr);
    ~CScopePlot() override;

    static QColor channelColor(int channel);
    static QString channelName(int channel);

    void setChannelShown(int channel, bool shown);
    bool isChannelShown(int channel) const { return m_shown[channel]; }
    void setWindowSeconds(double seconds);
    double windowSeconds() const { return m_windowSeconds; }
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    void setAutoscale(bool on);
    bool autoscale() const { return m_autoscale; }
    void setFixedRange(double min, double max);
    void setSigned(bool isSigned);
    bool isSigned() const { return m_signed; }

    // Redraws with the newest time at `now` (seconds on the history's clock),
    // or, while paused, the part of the history in view; true when it
    // replotted.
    bool refresh(double now);
    // The time at the left edge of the view.
    double viewStart() const;
    // The next refresh replots even when nothing it can see changed.
    void invalidate() { m_changed = true; }
    // Points drawn at the last refresh, all channels together.
    int pointsDrawn() const { return m_pointsDrawn; }
    // Replots since construction, Qwt's own (a zoom, a pan) with them.
    int replots() const { return m_replots; }
    void replot() override;

    Reading readingAt(double time) const;
    QString cursorText(double time) const;
    void setMarker(Marker marker, double time);
    void clearMarkers();
    bool hasMarker(Marker marker) const;
    // "A 1.000 s  B 3.000 s  Δt 2.000 s  ΔW1 +200 ..." for the visible channels;
    // empty until both markers are set.
    QString markerText() const;

signals:
    // The user zoomed or panned: the plot paused and autoscale went off.
    void viewTakenOver();
    void pausedChanged(bool paused);
    // Something refresh() draws changed (a setting, the canvas' size): for
    // a window that calls it only when there is something to draw.
    void needsRefresh();
    void channelShownChanged(int channel, bool shown);
    void markersChanged();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void takeOverView();
    void changed(); // a setting changed: the next refresh replots
    void updateCurves(const CSampleHistory::Columns &columns);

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

    const CSampleHistory &m_history;
    class StretchCurve; // a curve that breaks where its stretches do
    std::array<StretchCurve *, Channels> m_curves {};
    std::array<bool, Channels> m_shown {};
    std::array<QwtPlotMarker *, 2> m_markers {};
    std::array<bool, 2> m_markerSet {};
    // The frame each marker was set on, kept: looked up again by its time,
    // it could be another frame of the same millisecond, or a newer one
    // once the history's ring has overwritten it.
    struct MarkedFrame
    {
        bool valid = false;
        std::array<quint16, Channels> words {};
    };
    std::array<MarkedFrame, 2> m_markedFrames {};
    QwtPlotZoomer *m_zoomer = nullptr;
    QwtPlotPanner *m_panner = nullptr;
    QwtPlotPanner *m_ctrlPanner = nullptr;
    double m_windowSeconds = 5;
    bool m_paused = false;
    bool m_autoscale = true;
    bool m_signed = false;
    double m_fixedMin = 0;
    double m_fixedMax = 65535;
    int m_pointsDrawn = 0;
    int m_replots = 0;
    View m_drawn;
    bool m_changed = true; // a setting changed since the last refresh
};

#endif // CSCOPEPLOT_H
