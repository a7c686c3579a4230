// SPDX-License-Identifier: MIT
// Row 8: one full redraw of the scope's plot at 1920 x 1080, eight channels,
// with the whole history in view: 10 thousand, 1 million and 10 million
// frames. The baseline hands Qwt every point of the same frames.
#include "rows.h"
#include "scoperows.h"

#include "csamplehistory.h"
#include "cscopeplot.h"

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <array>
#include <cmath>
#include <memory>

namespace Bench {

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;
constexpr double SpanSeconds = 10.0;
constexpr int RedrawsPerRun = 10;
constexpr int PlainQwtLimit = 1000000; // beyond, every point takes gigabytes and seconds

// Frame i of n: eight waveforms of different periods over the span, with
// some noise, as a device might send.
std::array<quint16, 8> wordsOf(int i, int n)
{
    const double t = SpanSeconds * i / n;
    std::array<quint16, 8> words {};
    const quint32 noise = static_cast<quint32>(i) * 2654435761u;
    for (int c = 0; c < 8; ++c) {
        const double wave = std::sin(2 * M_PI * t * (c + 1) / 2.0);
        words[c] = static_cast<quint16>(32768 + 28000 * wave + static_cast<int>(noise >> (20 + c % 4)) % 2000);
    }
    return words;
}

std::unique_ptr<CSampleHistory> filledHistory(int frames)
{
    auto history = std::make_unique<CSampleHistory>(frames);
    for (int i = 0; i < frames; ++i)
        history->append(SpanSeconds * i / frames, wordsOf(i, frames).data());
    return history;
}

// Milliseconds per replot, over RedrawsPerRun after one to warm up.
template <class Redraw>
double millisecondsPerRedraw(Redraw redraw)
{
    redraw();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < RedrawsPerRun; ++i)
        redraw();
    return timer.nsecsElapsed() / 1e6 / RedrawsPerRun;
}

Outcome scopeRedraw(const CSampleHistory &history)
{
    CScopePlot plot(history);
    plot.resize(Width, Height);
    if (!showExposed(plot))
        return Outcome::failed(QStringLiteral("the plot was never exposed"));
    plot.setWindowSeconds(SpanSeconds);
    // Each redraw asks the history again, as the window's timer does when
    // something changed.
    return Outcome::of(millisecondsPerRedraw([&] {
        plot.invalidate();
        plot.refresh(SpanSeconds);
    }));
}

Outcome plainQwtRedraw(const CSampleHistory &history)
{
    QwtPlot plot;
    plot.setAutoReplot(false);
    plot.resize(Width, Height);
    for (int c = 0; c < 8; ++c) {
        QVector<QPointF> points;
        points.reserve(history.size());
        for (int i = 0; i < history.size(); ++i)
            points.append(QPointF(history.time(i), history.value(c, i, false)));
        auto *curve = new QwtPlotCurve();
        curve->setPen(CScopePlot::channelColor(c), 1.0);
        curve->setSamples(points);
        curve->attach(&plot);
    }
    plot.setAxisScale(QwtPlot::xBottom, 0, SpanSeconds);
    plot.setAxisScale(QwtPlot::yLeft, 0, 65535);
    // Painted within replot(), as the scope's plot is.
    static_cast<QwtPlotCanvas *>(plot.canvas())->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, true);
    if (!showExposed(plot))
        return Outcome::failed(QStringLiteral("the plot was never exposed"));
    return Outcome::of(millisecondsPerRedraw([&] { plot.replot(); }));
}

QString framesText(int frames)
{
    return frames >= 1000000 ? QStringLiteral("%1 M").arg(frames / 1000000) : QStringLiteral("%1 k").arg(frames / 1000);
}

} // namespace

bool showExposed(QWidget &widget)
{
    widget.show();
    QElapsedTimer timer;
    timer.start();
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    return widget.windowHandle() && widget.windowHandle()->isExposed();
}

void scopeRedraw(Table &table, const Config &config)
{
    const int sizes[] = {10000, 1000000, 10000000};
    Samples smallest;
    for (int frames : sizes) {
        const std::unique_ptr<CSampleHistory> history = filledHistory(frames);
        Samples ours, plain;
        for (int run = 0; run < config.runs; ++run) {
            record(ours, scopeRedraw(*history), run);
            if (frames <= PlainQwtLimit)
                record(plain, plainQwtRedraw(*history), run);
        }
        const QString what = QStringLiteral("redraw %1x%2, 8 channels, %3 frames in view")
                                 .arg(Width)
                                 .arg(Height)
                                 .arg(framesText(frames));
        const QString goal = QStringLiteral("goal: at most 16 ms per redraw at every size");
        if (frames <= PlainQwtLimit) {
            table.add({QStringLiteral("8"), what, QStringLiteral("ms"), ours, QStringLiteral("Qwt given every point"),
                       plain, frames == sizes[0] ? goal : QString()});
        } else {
            table.add({QStringLiteral("8"), what, QStringLiteral("ms"), ours,
                       QStringLiteral("the same redraw, %1 frames").arg(framesText(sizes[0])), smallest, goal});
        }
        if (frames == sizes[0])
            smallest = ours;
    }
}

} // namespace Bench
