// SPDX-License-Identifier: MIT
// What a remote publisher may send on the monitor's command topic: any
// bytes, with the first byte saying whether the broker marked them
// retained. Whatever comes, a command that is taken is a line of UTF-8 text
// no longer than the longest command line, with no NUL and no line end in
// it, that names no file, and is what came but for a byte order mark at its
// start and a line end at its end; everything else is refused for one reason, and
// the counts add up.
#include "cremotecommands.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool retained = (data[0] & 1) != 0;
    const char *payload = reinterpret_cast<const char *>(data + 1);
    const qint64 length = static_cast<qint64>(size - 1);

    const CRemoteCommands::SChecked checked = CRemoteCommands::check(payload, length, retained);
    if (checked.refusal == CRemoteCommands::Refusal::None) {
        const QByteArray line = checked.command.line.toUtf8();
        if (retained || length > CRemoteCommands::MaxLineBytes || line.contains('\0') || line.contains('\n')
            || line.contains('\r') || QString::fromUtf8(line) != checked.command.line
            || checked.command.command.kind == SSendCommand::Kind::File)
            std::abort();
        // The line is what came, less a byte order mark at its start and
        // one line end at its end.
        const char *came = payload;
        if (length >= 3 && std::memcmp(payload, "\xEF\xBB\xBF", 3) == 0)
            came += 3;
        if (std::memcmp(line.constData(), came, static_cast<size_t>(line.size())) != 0)
            std::abort();
    } else if (checked.reason.isEmpty() || checked.what.isEmpty()) {
        std::abort();
    }
    if (checked.refusal == CRemoteCommands::Refusal::TooLong && length <= CRemoteCommands::MaxLineBytes)
        std::abort();

    CRemoteCommands commands(QStringLiteral("lab/rig1/send"));
    const bool wake = commands.offer(payload, length, retained);
    SRemoteCommand taken;
    const bool queued = commands.take(&taken);
    if (wake != queued || queued != (checked.refusal == CRemoteCommands::Refusal::None))
        std::abort();
    const SRemoteCommandCounts counts = commands.counts();
    if (counts.received != 1 || counts.refused() + (queued ? 1 : 0) != 1)
        std::abort();
    if (!queued && commands.warning(0).isEmpty())
        std::abort();
    return 0;
}
