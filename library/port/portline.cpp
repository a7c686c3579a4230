// SPDX-License-Identifier: MIT
#include "port/portline.h"

namespace PortLine {

bool runsAtAskedRate(qint32 asked, qint32 running)
{
    if (running == UnknownBaudRate)
        return true;
    if (asked <= 0 || running <= 0)
        return asked == running;
    const qint64 difference = qAbs(qint64(running) - qint64(asked));
    return difference * 50 <= qint64(asked);
}

Claim claim(Handle handle, qint32 asked, qint32 *running)
{
    if (!lock(handle))
        return Claim::HeldElsewhere;
    const qint32 rate = runningBaudRate(handle);
    if (running)
        *running = rate;
    return runsAtAskedRate(asked, rate) ? Claim::Taken : Claim::OtherRate;
}

QString rateRefusal(qint32 asked, qint32 running)
{
    return QStringLiteral("the port does not take %1 baud (it runs at %2)").arg(asked).arg(running);
}

} // namespace PortLine
