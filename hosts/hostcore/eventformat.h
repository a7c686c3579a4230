// SPDX-License-Identifier: MIT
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
    State, // the run and the port: info, opened, lost, reopened, warning, error
    Received, // good frames and packets from the device
    Bytes, // the raw bytes, each way
    Sent, // what the host sent
};

// An event's label in the text form and its "event" in the JSON form.
QString name(SHostEvent::Kind kind);
Topic topic(SHostEvent::Kind kind);

// How the text form stamps an event: not at all, the local time of day, the
// local date and time, or the seconds since the event before it.
enum class Timestamp { None, Time, DateTime, Delta };
// previousMs: the time of the event shown before, 0 for the first.
QString timestamp(Timestamp style, qint64 timeMs, qint64 previousMs);
QByteArray timestampBytes(Timestamp style, qint64 timeMs, qint64 previousMs); // the same, as Latin-1

// The text form: the time of day, the label, then what the event carries;
// and the same without the time.
QString text(const SHostEvent &event);
QString textWithoutTime(const SHostEvent &event);
// The same appended to utf8; frames and packets without a QString between.
void appendTextWithoutTime(const SHostEvent &event, QByteArray &utf8);
QString json(const SHostEvent &event);
// The same JSON appended to utf8; frames and packets without a QJsonObject
// between, for the rates they come at.
void appendJson(const SHostEvent &event, QByteArray &utf8);
// ISO 8601 local time with milliseconds and the offset from UTC.
QString isoTime(qint64 timeMs);

// Raw bytes (rx, tx) that are a line of text: the label and the text with
// all but printable ASCII escaped, in either form.
QString textAsText(const SHostEvent &bytes);
QString jsonAsText(const SHostEvent &bytes);

// Bytes as uppercase hex pairs with a space between: "0A 1B FF".
QString hexBytes(const QByteArray &bytes);
// Raw bytes as rows of up to 16: hex, then the bytes again with those that
// are not printable ASCII as dots.
QStringList hexRows(const QByteArray &bytes);
// The same rows appended to utf8, a newline between two, each after a
// prefix: firstPrefix for the first row, prefix for the others.
void appendHexRows(const QByteArray &bytes, const QByteArray &firstPrefix, const QByteArray &prefix, QByteArray &utf8);

// Good frames for a spreadsheet: time, data byte, the eight words.
QString csvHeader();
QString csvRow(const SHostEvent &frame);

// "1 frame", "2 frames": a count and what it counts, in English.
QString counted(qint64 n, const char *thing);

// Text from outside the host (a port's description, say) with control
// characters, and line and paragraph separators, replaced: safe to print.
QString printable(const QString &text);
// The same in double quotes, cut short when it is long: for text of the
// user's quoted in a message.
QString quoted(const QString &text);
// Bytes as text: printable ASCII as it is, \n \r \t \\ and \xHH for the rest,
// the form a "text" send takes.
QString escapedText(const QByteArray &bytes);
// The same appended to out, for the rates a text view keeps up with.
void appendEscapedText(const char *bytes, int size, QByteArray &out);
// The text form of raw bytes that are a line of text (textAsText without a
// QString between): the label, a space, the escaped text.
void appendTextAsText(SHostEvent::Kind kind, const char *bytes, int size, QByteArray &out);

} // namespace EventFormat

#endif // EVENTFORMAT_H
