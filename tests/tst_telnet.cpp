// SPDX-License-Identifier: MIT
// The telnet layer and the COM-PORT client of a network port, driven as the
// plain state machines they are: what a server sends in, what goes back out.
// The server's openings are those ser2net 4.3.11 sends.
#include "port/crfc2217client.h"
#include "port/ctelnetcodec.h"

#include <kestrixwire/networkportname.h>

#include <QtTest>

namespace {

using Kind = CRfc2217Client::Kind;

// ser2net's first words to a client of its telnet(rfc2217) accepter: WILL
// SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY, DO COM-PORT,
// DO SGA, then NOTIFY-MODEMSTATE 0.
const QByteArray Ser2netOpening = QByteArray::fromHex("fffb03fffd03fffb01fffe01fffd00fffb00fffd2cfffd03fffa2c6b00fff0");

QByteArray sb(const QByteArray &payload)
{
    return QByteArray::fromHex("fffa2c") + payload + QByteArray::fromHex("fff0");
}

// A client that has opened with the server's words, its output taken.
void open(CRfc2217Client &client)
{
    client.begin();
    client.takeOutput();
    QByteArray data;
    client.decode(Ser2netOpening.constData(), Ser2netOpening.size(), &data);
    client.takeOutput();
}

QByteArray decodeInPieces(CTelnetCodec &codec, const QByteArray &wire, int piece)
{
    QByteArray data;
    for (int at = 0; at < wire.size(); at += piece)
        codec.decode(wire.constData() + at, qMin(piece, wire.size() - at), &data);
    return data;
}

} // namespace

class TestTelnet : public QObject
{
    Q_OBJECT

private slots:
    void networkNames_data();
    void networkNames();
    void openingAgreesOnceAndRefusesTheRest();
    void dataRoundTripsWhereverTheBytesSplit_data();
    void dataRoundTripsWhereverTheBytesSplit();
    void outsideBinaryACarriageReturnIsPadded();
    void aPeerThatNegotiatesWithoutEndIsAnsweredABoundedNumberOfTimes();
    void subnegotiationsAreBoundedAndBrokenOnesDropped();
    void answersAreMatchedToTheirKind();
    void modemStateAndSuspension();
};

void TestTelnet::networkNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<bool>("rfc2217");

    QTest::newRow("IPv4, RFC 2217") << "rfc2217://192.168.1.20:2217" << true << true << "192.168.1.20:2217" << true;
    QTest::newRow("host name, raw") << "tcp://lab-pi.local:4001" << true << true << "lab-pi.local:4001" << false;
    QTest::newRow("IPv6 in brackets") << "rfc2217://[::1]:7000" << true << true << "[::1]:7000" << true;
    QTest::newRow("the scheme in capitals") << "TCP://10.0.0.1:1" << true << true << "10.0.0.1:1" << false;
    QTest::newRow("the largest port") << "tcp://h:65535" << true << true << "h:65535" << false;
    QTest::newRow("port 0") << "tcp://h:0" << true << false << "" << false;
    QTest::newRow("port beyond 65535") << "tcp://h:65536" << true << false << "" << false;
    QTest::newRow("a signed port") << "tcp://h:+80" << true << false << "" << false;
    QTest::newRow("no port") << "rfc2217://h" << true << false << "" << false;
    QTest::newRow("no host") << "tcp://:80" << true << false << "" << false;
    QTest::newRow("IPv6 without brackets") << "tcp://::1:80" << true << false << "" << false;
    QTest::newRow("IPv6 bracket not closed") << "tcp://[::1:80" << true << false << "" << false;
    QTest::newRow("not IPv6 in brackets") << "tcp://[1.2.3.4]:80" << true << false << "" << false;
    QTest::newRow("a user in the host") << "tcp://me@h:80" << true << false << "" << false;
    QTest::newRow("a path after the port") << "tcp://h:80/x" << true << false << "" << false;
    QTest::newRow("a device path") << "/dev/ttyUSB0" << false << false << "" << false;
    QTest::newRow("a Windows port") << "COM3" << false << false << "" << false;
    QTest::newRow("another scheme") << "telnet://h:23" << false << false << "" << false;
}

void TestTelnet::networkNames()
{
    QFETCH(QString, name);
    QFETCH(bool, network);
    QFETCH(bool, valid);
    QFETCH(QString, endpoint);
    QFETCH(bool, rfc2217);
    QCOMPARE(SNetworkPortName::isNetworkName(name), network);
    SNetworkPortName parsed;
    QString why;
    QCOMPARE(SNetworkPortName::parse(name, &parsed, &why), valid);
    QCOMPARE(why.isEmpty(), valid);
    if (valid) {
        QCOMPARE(parsed.endpoint(), endpoint);
        QCOMPARE(parsed.protocol == SNetworkPortName::Protocol::Rfc2217, rfc2217);
    }
}

void TestTelnet::openingAgreesOnceAndRefusesTheRest()
{
    CTelnetCodec codec;
    codec.begin();
    QCOMPARE(codec.takeOutput().toHex(), QByteArray("fffb00fffd00fffb03fffd03fffb2c"));
    QByteArray data;
    codec.decode(Ser2netOpening.constData(), Ser2netOpening.size(), &data);
    // Every option we asked for is on, and the one answer is the refusal of
    // ECHO; the server's answers to our own requests are not answered again.
    QCOMPARE(codec.takeOutput().toHex(), QByteArray("fffe01"));
    QVERIFY(codec.isLocalOn(CTelnetCodec::Binary) && codec.isRemoteOn(CTelnetCodec::Binary));
    QVERIFY(codec.isLocalOn(CTelnetCodec::SuppressGoAhead) && codec.isRemoteOn(CTelnetCodec::SuppressGoAhead));
    QVERIFY(codec.isLocalOn(CTelnetCodec::ComPort));
    QVERIFY(!codec.isRemoteOn(CTelnetCodec::Echo));
    QVERIFY(data.isEmpty());

    // Options nobody speaks here are refused, each request once.
    const QByteArray unknown = QByteArray::fromHex("fffd18fffb1ffffd01");
    codec.decode(unknown.constData(), unknown.size(), &data);
    QCOMPARE(codec.takeOutput().toHex(), QByteArray("fffc18fffe1ffffc01"));
    // A server that turns BINARY off is answered once, and the stream leaves
    // binary: a refusal of COM-PORT is remembered.
    const QByteArray off = QByteArray::fromHex("fffc00fffc00fffe2c");
    codec.decode(off.constData(), off.size(), &data);
    QCOMPARE(codec.takeOutput().toHex(), QByteArray("fffe00fffc2c"));
    QVERIFY(!codec.isRemoteOn(CTelnetCodec::Binary));
    QVERIFY(!codec.isLocalOn(CTelnetCodec::ComPort));

    CTelnetCodec refused;
    refused.begin();
    refused.takeOutput();
    const QByteArray no = QByteArray::fromHex("fffe2c");
    refused.decode(no.constData(), no.size(), &data);
    QVERIFY(refused.localRefused(CTelnetCodec::ComPort));
    QVERIFY(!refused.hasOutput());
}

void TestTelnet::dataRoundTripsWhereverTheBytesSplit_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("plain") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("one 0xFF") << QByteArray::fromHex("41ff42") << QByteArray::fromHex("41ffff42");
    QTest::newRow("0xFF at both ends") << QByteArray::fromHex("ff00ff") << QByteArray::fromHex("ffff00ffff");
    QTest::newRow("a run of 0xFF") << QByteArray(5, '\xff') << QByteArray(10, '\xff');
    QTest::newRow("CR, LF and NUL as they are") << QByteArray("\r\n\r\0x", 5) << QByteArray("\r\n\r\0x", 5);
    QByteArray every;
    for (int i = 0; i < 256; ++i)
        every.append(static_cast<char>(i));
    QByteArray everyWire = every.left(255) + QByteArray(2, '\xff');
    QTest::newRow("every byte") << every << everyWire;
}

void TestTelnet::dataRoundTripsWhereverTheBytesSplit()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, wire);
    CTelnetCodec codec;
    codec.begin();
    const QByteArray binary = QByteArray::fromHex("fffd00fffb00");
    QByteArray unused;
    codec.decode(binary.constData(), binary.size(), &unused);

    QByteArray encoded;
    QCOMPARE(codec.encode(data.constData(), data.size(), &encoded), qint64(wire.size()));
    QCOMPARE(encoded.toHex(), wire.toHex());
    // With a command of the server's in the middle, fed in pieces of every
    // size: an IAC that ends one piece escapes the first byte of the next.
    QByteArray withNop;
    const int half = data.size() / 2;
    codec.encode(data.constData(), half, &withNop);
    withNop += QByteArray::fromHex("fff1");
    codec.encode(data.constData() + half, data.size() - half, &withNop);
    for (int piece = 1; piece <= withNop.size(); ++piece)
        QCOMPARE(decodeInPieces(codec, withNop, piece).toHex(), data.toHex());
}

void TestTelnet::outsideBinaryACarriageReturnIsPadded()
{
    CTelnetCodec codec; // no option on: the network virtual terminal
    QByteArray wire;
    codec.encode("a\rb\r\n", 5, &wire);
    QCOMPARE(wire, QByteArray("a\r\0b\r\0\n", 7));
    const QByteArray fromServer("x\r\0y\r\nz", 7);
    QCOMPARE(decodeInPieces(codec, fromServer, 1), QByteArray("x\ry\r\nz"));
}

void TestTelnet::aPeerThatNegotiatesWithoutEndIsAnsweredABoundedNumberOfTimes()
{
    CTelnetCodec codec;
    codec.begin();
    codec.takeOutput();
    QByteArray flood;
    for (int i = 0; i < 20000; ++i)
        flood += QByteArray::fromHex(i % 2 ? "fffd63" : "fffc00fffb00");
    QByteArray data;
    codec.decode(flood.constData(), flood.size(), &data);
    QCOMPARE(codec.repliesGiven(), CTelnetCodec::MaxReplies);
    QCOMPARE(codec.takeOutput().size(), CTelnetCodec::MaxReplies * 3);
    QVERIFY(data.isEmpty());
}

void TestTelnet::subnegotiationsAreBoundedAndBrokenOnesDropped()
{
    QVector<QByteArray> heard;
    CTelnetCodec codec([&heard](quint8 option, const char *payload, int size) {
        QCOMPARE(option, quint8(CTelnetCodec::ComPort));
        heard.append(QByteArray(payload, size));
    });
    codec.begin();
    const QByteArray agreed = QByteArray::fromHex("fffd2cfffb00");
    QByteArray data;
    codec.decode(agreed.constData(), agreed.size(), &data);

    const QByteArray longest(CTelnetCodec::MaxSubnegotiation, 'x');
    QByteArray wire = sb(longest) // kept: exactly the bound
                      + sb(longest + "y") // dropped whole: one byte over
                      + sb(QByteArray(100000, 'z')) // dropped, never more than the bound held
                      + sb(QByteArray::fromHex("6bffff")) // an escaped 0xFF inside
                      + QByteArray::fromHex("fffa2c6b10fffd03") // broken off by a command
                      + "after" + QByteArray::fromHex("fffa0501fff0"); // an option not agreed on
    codec.decode(wire.constData(), wire.size(), &data);
    QCOMPARE(heard.size(), 2);
    QCOMPARE(heard[0], longest);
    QCOMPARE(heard[1].toHex(), QByteArray("6bff"));
    QCOMPARE(data, QByteArray("after"));
}

void TestTelnet::answersAreMatchedToTheirKind()
{
    CRfc2217Client client;
    open(client);
    QVERIFY(client.isComPortOn());

    client.setBaudRate(230400);
    client.setControl(CRfc2217Client::DtrOn);
    QCOMPARE(client.takeOutput().toHex(), (sb(QByteArray::fromHex("0100038400")) + sb("\x05\x08")).toHex());
    QVERIFY(client.awaitsAny());

    // ser2net's answer to a FLOWCONTROL-SUSPEND and to a DTR request on a
    // port without modem lines: neither is the answer to setting DTR.
    QByteArray data;
    const QByteArray noAnswer = sb("\x69\x01") + sb("\x69\x07");
    client.decode(noAnswer.constData(), noAnswer.size(), &data);
    QVERIFY(!client.answered(Kind::Dtr));
    QCOMPARE(client.answer(Kind::Flow), quint32(1));
    QVERIFY(!client.answered(Kind::Flow)); // nobody asked

    // The rate comes back as the server runs it, 0xFF escaped inside.
    const QByteArray answers = sb(QByteArray::fromHex("650000ffff00")) + sb("\x69\x09");
    client.decode(answers.constData(), answers.size(), &data);
    QVERIFY(client.answered(Kind::BaudRate));
    QCOMPARE(client.answer(Kind::BaudRate), quint32(0x00ff00));
    QVERIFY(client.answered(Kind::Dtr));
    QCOMPARE(client.answer(Kind::Dtr), quint32(CRfc2217Client::DtrOff));
    QVERIFY(!client.awaitsAny());
    QVERIFY(data.isEmpty());

    // A new request waits for its own answer, not the last one.
    client.setBaudRate(9600);
    QVERIFY(!client.answered(Kind::BaudRate));
}

void TestTelnet::modemStateAndSuspension()
{
    CRfc2217Client client;
    open(client);
    QVERIFY(client.modemStateKnown());
    QCOMPARE(client.modemState(), quint8(0));
    QVERIFY(client.takeModemStateChanged()); // the first report
    QByteArray data;
    // Deltas alone change nothing; CTS and DCD do.
    const QByteArray deltas = sb("\x6b\x0f");
    client.decode(deltas.constData(), deltas.size(), &data);
    QVERIFY(!client.takeModemStateChanged());
    const QByteArray lines = sb("\x6b\x91");
    client.decode(lines.constData(), lines.size(), &data);
    QVERIFY(client.takeModemStateChanged());
    QCOMPARE(client.modemState(), quint8(CRfc2217Client::Cts | CRfc2217Client::Dcd));

    const QByteArray suspend = sb("\x6c") + "held";
    client.decode(suspend.constData(), suspend.size(), &data);
    QVERIFY(client.isSuspendedByServer());
    const QByteArray resume = sb("\x6d");
    client.decode(resume.constData(), resume.size(), &data);
    QVERIFY(!client.isSuspendedByServer());
    QCOMPARE(data, QByteArray("held"));
}

QTEST_APPLESS_MAIN(TestTelnet)
#include "tst_telnet.moc"
