// SPDX-License-Identifier: MIT
#ifndef BENCH_SCOPEROWS_H
#define BENCH_SCOPEROWS_H

#include "measure.h"
#include "table.h"

class QWidget;

namespace Bench {

// Shows the widget and lets the platform expose it: until then Qt paints
// nothing. False when it never was.
bool showExposed(QWidget &widget);

// kestrix-scope's rows; they draw widgets, on the offscreen platform.
void scopeIntake(Table &table, const Config &config); // row 7
void scopeRedraw(Table &table, const Config &config); // row 8
void scopeIdle(Table &table, const Config &config); // row 11

} // namespace Bench

#endif // BENCH_SCOPEROWS_H
