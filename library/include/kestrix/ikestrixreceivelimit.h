// SPDX-License-Identifier: MIT
#ifndef IKESTRIXRECEIVELIMIT_H
#define IKESTRIXRECEIVELIMIT_H

#include <QObject>

/// \file
/// IKestrixReceiveLimit, the bound a host sets on what a tool receives, and
/// IKestrixReceiveConsumer, through which a host tells it what it has not
/// taken in yet.

/// What a host has not taken in yet of the bytes a tool handed it.
///
/// A host that hands each read's bytes (IKestrix::sendShowData) to consumers
/// of its own, a packet parser or a queue for its own thread, implements this
/// and gives it to the tool (IKestrixReceiveLimit::setReceiveConsumer), so
/// that the tool holds the line back for those consumers too. Both functions
/// are called on the tool's read pump thread, with no lock of the tool held.
class IKestrixReceiveConsumer
{
public:
    /// Of the bytes handed over with sendShowData, those the host's consumers
    /// have not taken in yet. Asked on every pass of the read pump that finds
    /// bytes in the port, about every 10 ms: quick, and taking no lock that a
    /// worker of the tool may wait for.
    virtual qint64 untakenBytes() = 0;
    /// True when the tool begins to leave the line's bytes in the port because
    /// a limit was reached, false when it reads again (or the port closed).
    /// Nothing is lost meanwhile, the line holds the device back: a consumer
    /// that takes a pause of the line for the end of a message knows this
    /// one for what it is.
    virtual void receiveHeld(bool held) = 0;

protected:
    virtual ~IKestrixReceiveConsumer() = default;
};

/// The bound on received bytes that a tool keeps: an extension beside
/// IKestrix that a host asks a tool for at run time,
/// `qobject_cast<IKestrixReceiveLimit *>(tool)`, which is null for a tool
/// without it.
///
/// The read pump leaves the line's bytes in the port, which stops reading the
/// line once its own buffers are full, so that the line holds the device back
/// and nothing is lost, while either of these reaches the limit:
/// - the receive buffer: the bytes that the frame scanner and the host's
///   takes (IKestrix::takeBytes, takeByte) have not taken;
/// - what the consumer, if one is set, says it has not taken in.
/// It reads again, everything that waits in the port, once both are below the
/// limit; one read may take the buffer past the limit by what the port held.
class IKestrixReceiveLimit
{
public:
    static constexpr qint64 DefaultReceiveLimit = 96 * 1024 * 1024; ///< what a tool starts with
    static constexpr qint64 MinReceiveLimit = 24; ///< a frame: a lower limit is taken as this
    static constexpr qint64 MaxReceiveLimit = 1024 * 1024 * 1024; ///< a higher limit is taken as this

    /// Sets the limit, in bytes, kept between MinReceiveLimit and
    /// MaxReceiveLimit. Any thread, at any time: the read pump goes by it
    /// from its next pass.
    virtual void setReceiveLimit(qint64 bytes) = 0;
    /// The limit in force.
    virtual qint64 receiveLimit() = 0;
    /// The host's consumer, or none (null, as a tool starts). Set it before the
    /// port opens and keep it until the tool is deleted: the read pump may
    /// call it at any time in between.
    virtual void setReceiveConsumer(IKestrixReceiveConsumer *consumer) = 0;

protected:
    virtual ~IKestrixReceiveLimit() = default;
};

/// The interface's name for qobject_cast; the number after the slash
/// changes with any change of the interface.
#define IKestrixReceiveLimit_iid "org.kestrix.IKestrixReceiveLimit/1"
Q_DECLARE_INTERFACE(IKestrixReceiveLimit, IKestrixReceiveLimit_iid)

#endif // IKESTRIXRECEIVELIMIT_H
