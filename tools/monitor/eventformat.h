#ifndef EVENTFORMAT_H
#define EVENTFORMAT_H

#include "monitorevent.h"

#include <QString>
#include <QStringList>

// How events and the summary read: one line of text each (the summary a few),
// or one compact JSON object per line. Device data never reaches the screen
// as it is, only as numbers and hex, so no byte from the line can act on a
// terminal.
namespace EventFormat {

QString text(const SMonitorEvent &event);
QString json(const SMonitorEvent &event);

QStringList summaryText(const SMonitorSummary &summary);
QString summaryJson(const SMonitorSummary &summary);

// Text from outside the monitor (a port's description, say) with control
// characters replaced, safe to print.
QString printable(const QString &text);

} // namespace EventFormat

#endif // EVENTFORMAT_H
