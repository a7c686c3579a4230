// SPDX-License-Identifier: MIT
#ifndef SUMMARYFORMAT_H
#define SUMMARYFORMAT_H

#include "shostsummary.h"

#include <QString>
#include <QStringList>

// How the summary at the end of a run reads: a few lines of text, or one
// compact JSON object.
namespace SummaryFormat {

QStringList summaryText(const SHostSummary &summary);
QString summaryJson(const SHostSummary &summary);

} // namespace SummaryFormat

#endif // SUMMARYFORMAT_H
