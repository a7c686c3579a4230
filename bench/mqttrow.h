// SPDX-License-Identifier: MIT
#ifndef BENCH_MQTTROW_H
#define BENCH_MQTTROW_H

#include "rows.h"

namespace Bench {

// Row 10: kestrix-monitor publishing to an MQTT broker, to a subscriber,
// against its own intake and against the monitor without --mqtt.
void mqttThroughput(Table &table, const Config &config);

} // namespace Bench

#endif // BENCH_MQTTROW_H
