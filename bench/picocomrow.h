// SPDX-License-Identifier: MIT
#ifndef BENCH_PICOCOMROW_H
#define BENCH_PICOCOMROW_H

#include "rows.h"

namespace Bench {

// Row 14: the monitor against picocom and tio on a flooded pseudo-terminal.
void picocomComparison(Table &table, const Config &config);

} // namespace Bench

#endif // BENCH_PICOCOMROW_H
