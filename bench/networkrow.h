// SPDX-License-Identifier: MIT
#ifndef BENCH_NETWORKROW_H
#define BENCH_NETWORKROW_H

#include "rows.h"

namespace Bench {

// Row 15: network ports through ser2net on loopback, against the same device
// on a local pseudo-terminal and against socat bridging the ser2net port to
// a pseudo-terminal: throughput, CPU per MB, latency and a fleet of 64.
void networkPorts(Table &table, const Config &config);

} // namespace Bench

#endif // BENCH_NETWORKROW_H
