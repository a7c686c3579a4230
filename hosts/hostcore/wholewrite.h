// SPDX-License-Identifier: MIT
#ifndef WHOLEWRITE_H
#define WHOLEWRITE_H

#include <QFile>
#include <QString>

// Writing to a file that a host keeps (a log, a CSV file, a capture) so
// that a failure has its reason and the file ends with a whole line.
//
// The file is open unbuffered: a system that takes part of a write (a disk
// that fills) says nothing of why, and QFile's own buffer would report that
// as an unknown error. Each write here is tried again with what is left
// until the system takes it all or fails with nothing taken, which names the
// reason (strerror: "No space left on device").
namespace WholeWrite {

// Writes size bytes. False with the reason; *written is what went, whole or not.
bool write(QFile &file, const char *data, qint64 size, qint64 *written, QString *why);

// Cuts the file back to size bytes (the end of its last whole line), where
// it can be cut: a device or a pipe cannot. False when it could not.
bool cutBack(QFile &file, qint64 size);

} // namespace WholeWrite

#endif // WHOLEWRITE_H
