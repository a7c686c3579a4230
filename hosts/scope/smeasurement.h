// SPDX-License-Identifier: MIT
#ifndef SMEASUREMENT_H
#define SMEASUREMENT_H

#include "csamplehistory.h"
#include "schannel.h"

#include <QPointF>
#include <QVector>

// What one channel did in the view, in the channel's unit: the least and
// greatest value, the mean, the RMS, peak to peak, and the frequency at
// which it rises through its mean (or falls, when only falls come twice).
//
// measure() costs what the plot's width costs, however many frames are in
// view: the extremes and the sums come from the history's block summaries,
// and the crossings from the points the plot draws (every frame while there
// are few, the least and greatest of each pixel column otherwise). A
// crossing counts once the value has gone from below the mean by a tenth
// of peak to peak to above it by as much, so that noise near the mean does
// not count; it is timed where the line through the frames meets the mean.
// Where a column holds whole periods the crossings are beyond what the
// view resolves: the frequency is then given only as a bound.
struct SMeasurement
{
    static constexpr double Hysteresis = 0.1; // of peak to peak

    qint64 frames = 0; // in view; none: nothing else holds
    double min = 0;
    double max = 0;
    double mean = 0;
    double rms = 0;
    double peakToPeak = 0;
    // Hz; 0 when fewer than two crossings of one way are in view.
    double frequency = 0;
    // The crossings come in more than one column in four: the frequency is
    // above this many Hz, and not known better.
    double frequencyAbove = 0;

    // `points` and `breaks` as CSampleHistory::points() gives them for the
    // columns, the words as the channel reads them.
    static SMeasurement measure(const CSampleHistory &history, int channel, const SChannel &meaning,
                                const CSampleHistory::Columns &columns, const QVector<QPointF> &points,
                                const QVector<int> &breaks);
};

#endif // SMEASUREMENT_H
