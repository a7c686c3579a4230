#ifndef BENCH_SCOPEROWS_H
#define BENCH_SCOPEROWS_H

#include "measure.h"
#include "table.h"

namespace Bench {

// kestrix-scope's rows; they draw widgets, on the offscreen platform.
void scopeIntake(Table &table, const Config &config); // row 7
void scopeRedraw(Table &table, const Config &config); // row 8

} // namespace Bench

#endif // BENCH_SCOPEROWS_H
