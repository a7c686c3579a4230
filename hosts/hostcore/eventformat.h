#ifndef EVENTFORMAT_H
#define EVENTFORMAT_H

#include "hostevent.h"

#include <QString>
#include <QStringList>

// How events and the summary read: one line of text each (the summary a few),
// or one compact JSON object per line. Device data never reaches the screen
// as it is, only as numbers and hex, so no byte from the line can act on a
// terminal.
namespace EventFormat {

QString text(const SHostEvent &event);
QString json(const SHostEvent &event);

QStringList summaryText(const SHostSummary &summary);
QString summaryJson(const SHostSummary &summary);

// Text from outside the host (a port's description, say) with control
// characters replaced, safe to print.
QString printable(const QString &text);

} // namespace EventFormat

#endif // EVENTFORMAT_H
