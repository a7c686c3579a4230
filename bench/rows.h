// SPDX-License-Identifier: MIT
#ifndef BENCH_ROWS_H
#define BENCH_ROWS_H

#include "measure.h"
#include "table.h"

#include <QString>

#include <limits>

namespace Bench {

// The outcome of one run: a value, or why there is none.
struct Outcome
{
    double value = std::numeric_limits<double>::quiet_NaN();
    QString failure;

    static Outcome of(double value) { return {value, {}}; }
    static Outcome failed(const QString &why) { return {std::numeric_limits<double>::quiet_NaN(), why}; }
};

inline void record(Samples &samples, const Outcome &outcome, int run)
{
    if (outcome.failure.isEmpty())
        samples.add(outcome.value);
    else
        samples.fail(QStringLiteral("run %1: %2").arg(run + 1).arg(outcome.failure));
}

// Each adds the figures of its row to the table. Every run of a figure of
// ours is followed by a run of its baselines, so that both meet the same
// load of a shared machine.
void receiveThroughput(Table &table, const Config &config); // row 1
void receiveLatency(Table &table, const Config &config); // row 2
void sendThroughput(Table &table, const Config &config); // row 3
void scanCost(Table &table, const Config &config); // row 4
void packetParsing(Table &table, const Config &config); // row 5
void idleCost(Table &table, const Config &config); // row 6

// Seconds from the device's first write of the stream to the last of its
// frames in the tool's frame callback; the baseline of the rows that run a
// host end to end.
Outcome toolReceive(const QByteArray &stream, int frames);

} // namespace Bench

#endif // BENCH_ROWS_H
