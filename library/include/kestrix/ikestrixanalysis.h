// SPDX-License-Identifier: MIT
#ifndef IKESTRIXANALYSIS_H
#define IKESTRIXANALYSIS_H

#include <kestrix/kestrix_global.h>
#include <kestrix/membercallback.h>
#include <kestrix/spacketheader.h>

#include <QByteArray>
#include <QObject>

/// \file
/// IKestrixAnalysis, the packet analyser as a host that loads the library
/// reaches it, and AnalysisCreate, the entry point that makes one.

/// The packet analyser (QAnalysis) through virtual calls alone: what a host
/// that loads the library at run time, and links nothing of it, uses to get
/// its analyser from the same copy of the library as its tool. It resolves
/// AnalysisCreate beside SerialPortCreate and drives the analyser through
/// this interface; a host that links the library may construct QAnalysis
/// itself, which implements it.
///
/// Threads as QAnalysis says: recvDataByCOM, unparsedSize and setInputHeld
/// from any thread, the payload callback on the analyser's worker.
class IKestrixAnalysis
{
public:
    /// Deletes the analyser: stops its worker and waits for it, so that no
    /// payload callback runs once it returns.
    virtual ~IKestrixAnalysis() = default;

    /// Builds the packet for header and its payload and emits it with the
    /// analyser's pullData2COM (see QAnalysis::sendPacket).
    virtual void sendPacket(SPacketHeader header, const quint8 *payload) = 0;
    /// Queues bytes the port received, for the parser.
    virtual void recvDataByCOM(QByteArray data) = 0;
    /// The bytes given to recvDataByCOM that the parser has not run through.
    virtual qint64 unparsedSize() const = 0;
    /// Whether the owner holds the line back itself, so that a pause is no
    /// silence that drops a packet (see QAnalysis::setInputHeld).
    virtual void setInputHeld(bool held) = 0;
    /// The callback that receives each good packet's header and payload on
    /// the worker thread (QAnalysis::m_payloadCallBack). Bind it before the
    /// first bytes reach recvDataByCOM and leave it alone after.
    virtual MemberCallback<SPacketHeader, const quint8 *> &payloadCallBack() = 0;
    /// The analyser as a QObject, for its signal pullData2COM(QByteArray),
    /// which a host that only loads the library connects by signature.
    virtual QObject *analysisObject() = 0;
};

/// The interface's name for qobject_cast; the number after the slash
/// changes with any change of the interface.
#define IKestrixAnalysis_iid "org.kestrix.IKestrixAnalysis/1"
Q_DECLARE_INTERFACE(IKestrixAnalysis, IKestrixAnalysis_iid)

extern "C" {

/// A new packet analyser, its worker running, with parent as its QObject
/// parent (none for null); null when it cannot be made for want of memory.
/// Exported under its plain name beside SerialPortCreate. Deleting it (or
/// its parent) stops it.
KESTRIX_EXPORT IKestrixAnalysis *AnalysisCreate(QObject *parent);
}

/// AnalysisCreate's type, for a host that resolves it at run time.
using AnalysisCreateFunction = IKestrixAnalysis *(*)(QObject *);

#endif // IKESTRIXANALYSIS_H
