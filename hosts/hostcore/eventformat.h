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

// What an event is about, for a view that shows only some of them.
enum class Topic {
    State,      // the run and the port: info, opened, lost, reopened, warning, error
    Received,   // good frames and packets from the device
    Bytes,      // the raw bytes, each way
    Sent,       // what the host sent
};

// An event's label in the text form and its "event" in the JSON form.
QString name(SHostEvent::Kind kind);
Topic topic(SHostEvent::Kind kind);

QString text(const SHostEvent &event);
QString json(const SHostEvent &event);

QStringList summaryText(const SHostSummary &summary);
QString summaryJson(const SHostSummary &summary);

// Text from outside the host (a port's description, say) with control
// characters replaced, safe to print.
QString printable(const QString &text);
// The same in double quotes, cut short when it is long: for text of the
// user's quoted in a message.
QString quoted(const QString &text);
// Bytes as text: printable ASCII as it is, \n \r \t \\ and \xHH for the rest,
// the form a "text" send takes.
QString escapedText(const QByteArray &bytes);

} // namespace EventFormat

#endif // EVENTFORMAT_H
