// SPDX-License-Identifier: MIT
// Every type of the installed headers, each reachable from a function this
// small library exports, for the binary interface's check (check.sh). The
// library's own exports reach the classes it exports; the interfaces it
// implements only in hidden classes (IKestrixLine, IKestrixReceiveLimit), the
// one a host implements (IKestrixReceiveConsumer) and the records a host
// fills are reached from nothing it exports, and a change of their layout
// would go unseen without this. Built beside the library, never installed.
#include <kestrix/ctransform.h>
#include <kestrix/ikestrix.h>
#include <kestrix/ikestrixanalysis.h>
#include <kestrix/ikestrixline.h>
#include <kestrix/ikestrixreceivelimit.h>
#include <kestrix/kestrix.h>
#include <kestrix/membercallback.h>
#include <kestrix/qanalysis.h>
#include <kestrix/scomframe.h>
#include <kestrix/spacketheader.h>

extern "C" {

Q_DECL_EXPORT void kestrixAbiTool(IKestrix *, SComFrame *, MemberCallback<SComFrame> *, SerialPortCreateFunction,
                                  SerialPortDeleteFunction)
{
}

Q_DECL_EXPORT void kestrixAbiLine(IKestrixLine *, SLineSettings *, IKestrixLine::ControlLine) { }

Q_DECL_EXPORT void kestrixAbiReceiveLimit(IKestrixReceiveLimit *, IKestrixReceiveConsumer *) { }

Q_DECL_EXPORT void kestrixAbiAnalysis(IKestrixAnalysis *, QAnalysis *, SPacketHeader *,
                                      MemberCallback<SPacketHeader, const quint8 *> *, AnalysisCreateFunction)
{
}

Q_DECL_EXPORT void kestrixAbiTransform(CTransform *) { }
}
