// SPDX-License-Identifier: MIT
#ifndef BENCH_MONITORROW_H
#define BENCH_MONITORROW_H

#include "rows.h"

namespace Bench {

// Row 9: kestrix-monitor end to end against the library's own receive.
void monitorThroughput(Table &table, const Config &config);

} // namespace Bench

#endif // BENCH_MONITORROW_H
