// SPDX-License-Identifier: MIT
#include "cremotecommands.h"

#include "eventformat.h"

#include <kestrixwire/packetformat.h>

#include <cstring>

namespace {

using Refusal = CRemoteCommands::Refusal;

// "packet 0xFFFF:" and every byte of the longest payload as "0xAA ".
static_assert(14 + 5 * PacketFormat::MaxReceivedPayload < CRemoteCommands::MaxLineBytes,
              "the longest packet line fits");

// Leaves checked.command empty, so a caller has to look at refusal before it uses the command.
CRemoteCommands::SChecked refused(Refusal refusal, const QString &what, const QString &reason)
{
    CRemoteCommands::SChecked checked;
    checked.refusal = refusal;
    checked.what = what;
    checked.reason = reason;
    return checked;
}

} // namespace

// Retained and overlong messages are turned away before any byte is copied, which also bounds the
// size that is cast to int. The later refusals quote the decoded line, so that a warning can show
// it.
CRemoteCommands::SChecked CRemoteCommands::check(const char *payload, qint64 size, bool retained)
{
    const QString message = QStringLiteral("a message of %1").arg(EventFormat::counted(size, "byte"));
    // Neither is read: not even an excerpt of them is decoded.
    if (retained)
        return refused(Refusal::Retained, QStringLiteral("a retained message"),
                       QStringLiteral("the broker replays it on every connection"));
    if (size > MaxLineBytes)
        return refused(Refusal::TooLong, message,
                       QStringLiteral("longer than the longest command line (%1 bytes)").arg(MaxLineBytes));

    // Of the line ends, "a\r\n" is cut to "a" below, while "a\n\n" keeps one and "a\r" keeps its
    // own, so both of these are refused.
    QByteArray bytes(payload, static_cast<int>(size));
    // One line end at the end is the line's own, as a tool that sends lines
    // (mosquitto_pub -l, or -s of an echo) may leave it.
    if (bytes.endsWith('\n'))
        bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
    // A byte order mark, as a Windows tool may put first, is no part of it
    // (and QString::fromUtf8 drops it, which would look like a bad byte).
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    SChecked checked;
    checked.command.line = QString::fromUtf8(bytes);
    const QString line = EventFormat::quoted(checked.command.line);
    // Needs a test of its own: a NUL is valid UTF-8 and would pass the comparison further down.
    if (std::memchr(bytes.constData(), '\0', static_cast<size_t>(bytes.size())))
        return refused(Refusal::NotText, line, QStringLiteral("it holds a NUL byte"));
    if (bytes.contains('\n') || bytes.contains('\r'))
        return refused(Refusal::NotText, line, QStringLiteral("it holds a line end: one line to a message"));
    // Valid UTF-8 comes back from the text byte for byte; anything else was
    // replaced on the way.
    if (checked.command.line.toUtf8() != bytes)
        return refused(Refusal::NotText, line, QStringLiteral("it is not UTF-8 text"));
    QString error;
    if (!parseSendLine(checked.command.line, &checked.command.command, &error, SendFiles::Refused))
        return refused(Refusal::NotACommand, line, error);
    return checked;
}

CRemoteCommands::CRemoteCommands(const QString &topic)
    : m_topic(topic)
{
}

// Checks the message before locking, so that parsing does not hold up the host in take(). True
// means that the host must be woken: of three good lines offered in a row to an idle queue, the
// first returns true and the others false. A refusal also returns false, and shows in counts() and
// warning().
bool CRemoteCommands::offer(const char *payload, qint64 size, bool retained)
{
    SChecked checked = check(payload, size, retained);
    QMutexLocker lock(&m_mutex);
    ++m_counts.received;
    if (checked.refusal == Refusal::Retained)
        checked.reason += QStringLiteral(" (to clear it: mosquitto_pub -r -n -t %1)").arg(m_topic);
    if (checked.refusal != Refusal::None) {
        refuseLocked(checked.refusal, checked.what, checked.reason);
        return false;
    }
    // A full queue refuses the newcomer and keeps the older lines in their order.
    if (m_queue.size() >= static_cast<size_t>(QueueCommands)) {
        refuseLocked(Refusal::Overflow, EventFormat::quoted(checked.command.line),
                     QStringLiteral("%1 lines were waiting for the device already").arg(QueueCommands));
        return false;
    }
    m_queue.push_back(std::move(checked.command));
    if (m_wakePending)
        return false;
    m_wakePending = true;
    return true;
}

// The host has to call this until it returns false: that alone clears m_wakePending, and offer()
// asks for no other wake-up before. The empty queue is seen and the flag cleared under one lock,
// so that no line can slip in between unannounced.
bool CRemoteCommands::take(SRemoteCommand *command)
{
    QMutexLocker lock(&m_mutex);
    if (m_queue.empty()) {
        m_wakePending = false;
        return false;
    }
    *command = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void CRemoteCommands::sent()
{
    QMutexLocker lock(&m_mutex);
    ++m_counts.sent;
}

void CRemoteCommands::notSent(const SRemoteCommand &command, const QString &reason)
{
    QMutexLocker lock(&m_mutex);
    refuseLocked(Refusal::NotSent, EventFormat::quoted(command.line), reason);
}

// m_wakePending stays as it was, so take() must still find the queue empty before offer() wakes
// the host again.
void CRemoteCommands::dropWaiting(const QString &reason)
{
    QMutexLocker lock(&m_mutex);
    for (const SRemoteCommand &command : m_queue)
        refuseLocked(Refusal::NotSent, EventFormat::quoted(command.line), reason);
    m_queue.clear();
}

SRemoteCommandCounts CRemoteCommands::counts() const
{
    QMutexLocker lock(&m_mutex);
    return m_counts;
}

// An empty string means there is nothing to say yet. The first refusal is reported without
// waiting; those that follow within WarningIntervalMs gather into one text with their number and
// the first of them.
QString CRemoteCommands::warning(qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    if (m_unreported == 0 || (m_warned && nowMs - m_lastWarningMs < WarningIntervalMs))
        return QString();
    // The refused line is inserted last, so that a "%1" or "%2" a sender put in it is not taken
    // for a placeholder.
    const QString text =
        m_unreported == 1 ? QStringLiteral("not sent: %1").arg(m_firstUnreported)
                          : QStringLiteral("not sent: %1 lines from the broker since the last warning; the first, %2")
                                .arg(m_unreported)
                                .arg(m_firstUnreported);
    m_unreported = 0;
    m_firstUnreported.clear();
    m_lastWarningMs = nowMs;
    m_warned = true;
    return text;
}

// The caller holds m_mutex, which this does not lock again. Only the first refusal since the last
// warning keeps its text; the others just raise m_unreported, so a flood of bad lines takes no
// more memory.
void CRemoteCommands::refuseLocked(Refusal refusal, const QString &what, const QString &reason)
{
    switch (refusal) {
    case Refusal::None:
        return;
    case Refusal::Retained:
        ++m_counts.retained;
        break;
    case Refusal::TooLong:
        ++m_counts.tooLong;
        break;
    case Refusal::NotText:
        ++m_counts.notText;
        break;
    case Refusal::NotACommand:
        ++m_counts.notACommand;
        break;
    case Refusal::Overflow:
        ++m_counts.overflow;
        break;
    case Refusal::NotSent:
        ++m_counts.notSent;
        break;
    }
    if (m_unreported++ == 0)
        m_firstUnreported = QStringLiteral("%1 from the broker: %2").arg(what, reason);
}
