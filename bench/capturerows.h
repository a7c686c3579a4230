// SPDX-License-Identifier: MIT
#ifndef BENCH_CAPTUREROWS_H
#define BENCH_CAPTUREROWS_H

#include "measure.h"
#include "table.h"

namespace Bench {

// Row 12: the monitor recording a flood with --capture, against it without.
void captureThroughput(Table &table, const Config &config);
// Row 13: a replay's gaps between chunks against the recorded gaps.
void replayTiming(Table &table, const Config &config);

} // namespace Bench

#endif // BENCH_CAPTUREROWS_H
