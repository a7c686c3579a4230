#ifndef TEXTESCAPES_H
#define TEXTESCAPES_H

#include <QByteArray>
#include <QString>

// Text typed to be sent: characters as UTF-8, with the escapes \n \r \t \0
// \\ and \xHH (exactly two hex digits) for the bytes a line edit cannot
// hold. False with a one-line reason when an escape is not one of those, or
// nothing is left to send.
bool parseEscapedText(const QString &text, QByteArray *bytes, QString *error);

#endif // TEXTESCAPES_H
