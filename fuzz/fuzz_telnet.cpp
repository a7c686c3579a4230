// SPDX-License-Identifier: MIT
// A network serial server's bytes through the telnet layer and the COM-PORT
// client, as a network port decodes them.
//
// Input: the first byte chooses how the rest is cut into pieces (1 to 17
// bytes); the rest is what a server sends, after the client's opening and a
// request of every kind. One client takes it in one piece, another in those
// pieces: both must end in the same state, with the same data and the same
// answers to send. The data is never more than the input, the answers never
// more than their bound, and the data, escaped again for a peer in BINARY,
// decodes back to itself.
#include "port/crfc2217client.h"
#include "port/ctelnetcodec.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

using Kind = CRfc2217Client::Kind;

void ask(CRfc2217Client &client)
{
    client.begin();
    client.setBaudRate(115200);
    client.setDataSize(8);
    client.setParity(CRfc2217Client::ParityNone);
    client.setStopSize(CRfc2217Client::StopOne);
    client.setControl(CRfc2217Client::FlowNone);
    client.setControl(CRfc2217Client::DtrOn);
    client.setControl(CRfc2217Client::RtsOn);
    client.setControl(CRfc2217Client::BreakOn);
    client.purge(CRfc2217Client::PurgeBoth);
    client.setLineStateMask(0);
    client.setModemStateMask(0xff);
    client.takeOutput();
}

void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int piece = 1 + data[0] % 17;
    const char *wire = reinterpret_cast<const char *>(data + 1);
    const int wireSize = static_cast<int>(size - 1);

    static CRfc2217Client whole;
    static CRfc2217Client pieces;
    ask(whole);
    ask(pieces);
    QByteArray wholeData;
    whole.decode(wire, wireSize, &wholeData);
    QByteArray piecesData;
    for (int at = 0; at < wireSize; at += piece)
        pieces.decode(wire + at, qMin(piece, wireSize - at), &piecesData);

    check(wholeData == piecesData);
    check(wholeData.size() <= wireSize);
    const QByteArray wholeOutput = whole.takeOutput();
    check(wholeOutput == pieces.takeOutput());
    check(wholeOutput.size() <= CTelnetCodec::MaxReplies * 3);
    for (int kind = 0; kind < static_cast<int>(Kind::Count); ++kind) {
        const Kind k = static_cast<Kind>(kind);
        check(whole.answered(k) == pieces.answered(k) && whole.answer(k) == pieces.answer(k));
    }
    check(whole.modemStateKnown() == pieces.modemStateKnown() && whole.modemState() == pieces.modemState());
    check(whole.isSuspendedByServer() == pieces.isSuspendedByServer());
    check(whole.isComPortOn() == pieces.isComPortOn());
    check(whole.signature() == pieces.signature() && whole.signature().size() <= CRfc2217Client::MaxSignature);

    // The data round-trips through a peer in BINARY both ways.
    static CTelnetCodec sender;
    static CTelnetCodec receiver;
    const QByteArray binary = QByteArray::fromHex("fffd00fffb00");
    sender.reset();
    receiver.reset();
    QByteArray unused;
    sender.decode(binary.constData(), binary.size(), &unused);
    receiver.decode(binary.constData(), binary.size(), &unused);
    QByteArray escaped;
    sender.encode(wholeData.constData(), wholeData.size(), &escaped);
    QByteArray back;
    receiver.decode(escaped.constData(), escaped.size(), &back);
    check(back == wholeData);
    return 0;
}
