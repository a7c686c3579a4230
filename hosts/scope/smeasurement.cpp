// SPDX-License-Identifier: MIT
#include "smeasurement.h"

#include <algorithm>
#include <cmath>

namespace {

struct Crossings
{
    QVector<double> rising; // times
    QVector<double> falling;
    int straddling = 0; // columns that reach both sides of the band
};

// The crossings of `mean`, on the raw values of the points in [t0, t1]. Points of one time are one column (its least and greatest
// value, in no order): a column that reaches both sides of the band holds
// a crossing whose way the columns on either side tell.
Crossings risingCrossings(const QVector<QPointF> &points, const QVector<int> &breaks, double t0, double t1, double mean,
                          double band)
{
    enum class Side { Unknown, Below, Above };
    Crossings found;
    Side side = Side::Unknown;
    bool haveUnder = false; // the last point under the mean since the side was last Below
    QPointF under;
    bool haveOver = false; // the last point over it since the side was last Above
    QPointF over;
    double straddle = -1; // the time of a column reaching both sides, since the side was last known
    auto nextBreak = breaks.begin();
    for (int k = 0; k < points.size();) {
        // One column: the points of one time.
        int end = k + 1;
        while (end < points.size() && points[end].x() == points[k].x())
            ++end;
        while (nextBreak != breaks.end() && *nextBreak < end) {
            if (*nextBreak >= k) {
                side = Side::Unknown;
                haveUnder = false;
                haveOver = false;
                straddle = -1;
            }
            ++nextBreak;
        }
        const double x = points[k].x();
        double low = points[k].y(), high = low;
        for (int i = k + 1; i < end; ++i) {
            low = std::min(low, points[i].y());
            high = std::max(high, points[i].y());
        }
        k = end;
        if (x < t0 || x > t1)
            continue;
        if (high <= mean - band) {
            if (side == Side::Above) {
                if (straddle >= 0) {
                    found.falling.append(straddle);
                } else if (haveOver) {
                    const double fraction = (over.y() - mean) / (over.y() - high);
                    found.falling.append(over.x() + fraction * (x - over.x()));
                }
            }
            side = Side::Below;
            haveOver = false;
            straddle = -1;
        } else if (low >= mean + band) {
            if (side == Side::Below) {
                if (straddle >= 0) {
                    found.rising.append(straddle);
                } else if (haveUnder) {
                    // Where the line from the last point under the mean meets it.
                    const double fraction = (mean - under.y()) / (low - under.y());
                    found.rising.append(under.x() + fraction * (x - under.x()));
                }
            }
            side = Side::Above;
            haveUnder = false;
            straddle = -1;
        } else if (low <= mean - band && high >= mean + band) {
            ++found.straddling;
            straddle = x;
        }
        if (low < mean) {
            under = QPointF(x, low);
            haveUnder = true;
        }
        if (high > mean) {
            over = QPointF(x, high);
            haveOver = true;
        }
    }
    return found;
}

} // namespace

SMeasurement SMeasurement::measure(const CSampleHistory &history, int channel, const SChannel &meaning,
                                   const CSampleHistory::Columns &columns, const QVector<QPointF> &points,
                                   const QVector<int> &breaks)
{
    SMeasurement result;
    const int first = columns.inside;
    const int last = columns.end;
    if (last <= first)
        return result;
    result.frames = last - first;
    const CSampleHistory::Range range = history.range(channel, first, last, meaning.isSigned);
    const CSampleHistory::Sums sums = history.sums(channel, first, last, meaning.isSigned);
    const double count = static_cast<double>(sums.count);
    const double rawMean = static_cast<double>(sums.sum) / count;
    const double rawSquares = static_cast<double>(sums.squares) / count;

    const double low = meaning.valueOfRaw(range.min);
    const double high = meaning.valueOfRaw(range.max);
    result.min = std::min(low, high); // a negative scale turns them round
    result.max = std::max(low, high);
    result.peakToPeak = result.max - result.min;
    result.mean = meaning.valueOfRaw(rawMean);
    // The mean of (scale x raw + offset) squared, from the raw sums.
    const double s = meaning.scale;
    const double o = meaning.offset;
    result.rms = std::sqrt(std::max(0.0, s * s * rawSquares + 2 * s * o * rawMean + o * o));

    const double rawSpan = range.max - range.min;
    if (rawSpan <= 0)
        return result;
    const Crossings found = risingCrossings(points, breaks, columns.t0, columns.t1, rawMean, Hysteresis * rawSpan);
    // Rising crossings, or falling ones when only those come twice in view
    // (a ramp that rises slowly and falls at once).
    const QVector<double> &crossings =
        found.rising.size() >= 2 || found.falling.size() < 2 ? found.rising : found.falling;
    const int columnCount = columns.reduced ? columns.bounds.size() - 1 : 0;
    const double span = columns.t1 - columns.t0;
    // Crossings in most columns, or columns that hold whole swings: more
    // than the columns resolve.
    if (columns.reduced && (found.rising.size() > columnCount / 4 || found.straddling > columnCount / 4)) {
        result.frequencyAbove = columnCount / 4.0 / span;
        return result;
    }
    if (crossings.size() >= 2 && crossings.last() > crossings.first())
        result.frequency = (crossings.size() - 1) / (crossings.last() - crossings.first());
    return result;
}
