// SPDX-License-Identifier: MIT
#ifndef CREMOTECOMMANDS_H
#define CREMOTECOMMANDS_H

#include "mqttcounts.h"
#include "sendcommand.h"

#include <QMutex>
#include <QString>

#include <deque>

// A line for the device from a remote publisher that passed the checks.
struct SRemoteCommand
{
    QString line; // as it came, for messages
    SSendCommand command;
};

// The lines a remote publisher sends for the device (PREFIX/DEVICE/send),
// checked, and held in a bounded queue until the host's thread takes them.
//
// Anyone who may publish on the topic is a stranger to this machine. A
// retained message, which the broker replays on every connection, is
// ignored; one longer than the longest command line is refused before a
// byte of it is copied; one with a NUL, a line end inside or bytes that are
// not UTF-8 is refused whole rather than cut short or mended. What is left
// is parsed as a typed line is, files refused, and queued; what comes while
// QueueCommands wait is refused as a flood. Each refusal is counted by its
// reason, and warning() sums them up at most once a WarningIntervalMs, so
// that a flood costs a line a second, not a line a message.
//
// Thread-safe: offer() runs on the network thread, the rest on the host's.
class CRemoteCommands
{
public:
    // The longest valid line is a packet of the most a receiver holds with
    // its payload written "0xAA 0xBB ...": some 5.2 KB.
    static constexpr int MaxLineBytes = 8192;
    static constexpr int QueueCommands = 64;
    static constexpr int WarningIntervalMs = 1000;

    enum class Refusal { None, Retained, TooLong, NotText, NotACommand, Overflow, NotSent };

    struct SChecked
    {
        Refusal refusal = Refusal::None;
        QString what; // refused: the message as a warning names it
        QString reason; // refused: why
        SRemoteCommand command; // not refused
    };
    // The checks and the parse of one message, for any thread.
    static SChecked check(const char *payload, qint64 size, bool retained);

    // topic: where the commands come from, for the warnings.
    explicit CRemoteCommands(const QString &topic);

    // Network thread: a message that came on the topic. True when the host's
    // thread is to be woken: the queue was empty and nobody woke it since.
    bool offer(const char *payload, qint64 size, bool retained);

    // Host's thread. The oldest command waiting; false when none does.
    bool take(SRemoteCommand *command);
    // What became of a command taken.
    void sent();
    void notSent(const SRemoteCommand &command, const QString &reason);
    // At the end: what still waits is not sent.
    void dropWaiting(const QString &reason);

    SRemoteCommandCounts counts() const;
    // A warning for what was refused since the last one, at most one every
    // WarningIntervalMs (nowMs on any steady clock); empty when none is due.
    QString warning(qint64 nowMs);

private:
    void refuseLocked(Refusal refusal, const QString &what, const QString &reason);

    const QString m_topic;
    mutable QMutex m_mutex;
    // Guarded by m_mutex:
    std::deque<SRemoteCommand> m_queue;
    bool m_wakePending = false;
    SRemoteCommandCounts m_counts;
    qint64 m_unreported = 0; // refused since the last warning
    QString m_firstUnreported; // of them, "WHAT from the broker: REASON"
    qint64 m_lastWarningMs = 0;
    bool m_warned = false; // m_lastWarningMs holds a time
};

#endif // CREMOTECOMMANDS_H
