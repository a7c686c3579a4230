// SPDX-License-Identifier: MIT
#include "wholewrite.h"

namespace WholeWrite {

// Moves on by what each call took: if 60 of 100 bytes go, the next call offers the other 40.
// Taking nothing counts as failure, or the loop would never end.
bool write(QFile &file, const char *data, qint64 size, qint64 *written, QString *why)
{
    *written = 0;
    while (*written < size) {
        const qint64 now = file.write(data + *written, size - *written);
        if (now <= 0) {
            *why = now < 0 && file.error() != QFileDevice::NoError ? file.errorString()
                                                                   : QStringLiteral("the system took none of it");
            return false;
        }
        *written += now;
    }
    return true;
}

bool cutBack(QFile &file, qint64 size)
{
    // A sequential file has no length to set, so resize() is not tried.
    return !file.isSequential() && file.resize(size);
}

} // namespace WholeWrite
