// SPDX-License-Identifier: MIT
// Whether the rate a driver reports serves the rate asked for, and how a host
// says that it, or the line's framing, does not.
#include "port/portline.h"

#include <QtTest>

#include <climits>

class TestPortLine : public QObject
{
    Q_OBJECT

private slots:
    void runsAtAskedRate_data();
    void runsAtAskedRate();
    void rateRefusal();
    void lineRefusal_data();
    void lineRefusal();
};

// Needed for the SLineSettings columns of lineRefusal_data, and so placed before it.
Q_DECLARE_METATYPE(SLineSettings)

void TestPortLine::runsAtAskedRate_data()
{
    // The values streamed into a row must have exactly the column's type, in the column's order.
    QTest::addColumn<qint32>("asked");
    QTest::addColumn<qint32>("running");
    QTest::addColumn<bool>("holds");

    QTest::newRow("as asked") << 115200 << 115200 << true;
    QTest::newRow("as asked, a rate without a constant") << 12345 << 12345 << true;
    QTest::newRow("a UART that cannot make it keeps its old rate") << 230400 << 9600 << false;
    QTest::newRow("far beyond any UART") << 99999999 << 9600 << false;
    // 1476 baud off 921600, well within the 2 % that the rows below mark out.
    QTest::newRow("rounded by the divider, 0.16 % off") << 921600 << 923076 << true;
    // The limit itself still holds: 2 % of 100000 is 2000, so 102000 and 98000 pass, and one baud
    // further on either side fails.
    QTest::newRow("2 % above") << 100000 << 102000 << true;
    QTest::newRow("2 % below") << 100000 << 98000 << true;
    QTest::newRow("just over 2 % above") << 100000 << 102001 << false;
    QTest::newRow("just over 2 % below") << 100000 << 97999 << false;
    // 1600 baud apart, where 2 % of 57600 is 1152.
    QTest::newRow("a neighbouring standard rate") << 57600 << 56000 << false;
    QTest::newRow("the line hung up (0 baud)") << 9600 << 0 << false;
    QTest::newRow("not readable: not held against the port") << 230400 << PortLine::UnknownBaudRate << true;
    // Multiplying a rate this large by a percentage would overflow 32 bits, so these two rows need
    // wider arithmetic or a division first.
    QTest::newRow("the largest rate") << INT_MAX << INT_MAX << true;
    QTest::newRow("the largest rate, 1 baud off") << INT_MAX << INT_MAX - 1 << true;
}

void TestPortLine::runsAtAskedRate()
{
    QFETCH(qint32, asked);
    QFETCH(qint32, running);
    QFETCH(bool, holds);
    QCOMPARE(PortLine::runsAtAskedRate(asked, running), holds);
}

void TestPortLine::rateRefusal()
{
    // The rate asked for comes first and the running one second; the text is compared word for
    // word.
    QCOMPARE(PortLine::rateRefusal(230400, 9600),
             QStringLiteral("the port does not take 230400 baud (it runs at 9600)"));
}

void TestPortLine::lineRefusal_data()
{
    // What a pseudo-terminal cannot run is read back on one (tst_line); here
    // what only a UART's driver would refuse, and the first setting named.
    QTest::addColumn<SLineSettings>("asked");
    QTest::addColumn<SLineSettings>("running");
    QTest::addColumn<QString>("refusal");
    using F = SLineSettings::FlowControl;
    // The refusals expected below rest on these defaults: 8 data bits, 1 stop bit and no flow
    // control.
    SLineSettings plain;
    SLineSettings rtsCts;
    rtsCts.flowControl = F::RtsCts;
    SLineSettings xonXoff;
    xonXoff.flowControl = F::XonXoff;
    // Differs from rtsCts in stop bits and in flow control, yet the refusal names the stop bits
    // alone.
    SLineSettings twoStopsNoFlow;
    twoStopsNoFlow.stopBits = SLineSettings::StopBits::Two;
    // Differs from plain in data bits, parity and flow control, to show that one setting is named
    // and the data bits win.
    SLineSettings sevenOdd;
    sevenOdd.dataBits = 7;
    sevenOdd.parity = SLineSettings::Parity::Odd;
    sevenOdd.flowControl = F::RtsCts;

    // An empty text means that there is nothing to refuse.
    QTest::newRow("as asked") << rtsCts << rtsCts << QString();
    QTest::newRow("no RTS/CTS on a port without the lines")
        << rtsCts << plain
        << QStringLiteral("the port does not take RTS/CTS flow control (it runs with no flow control)");
    // The running side has a flow control of its own here, so the text must name that one and not
    // fall back on "no flow control".
    QTest::newRow("XON/XOFF kept as RTS/CTS")
        << xonXoff << rtsCts
        << QStringLiteral("the port does not take XON/XOFF flow control (it runs with RTS/CTS flow control)");
    QTest::newRow("stop bits before flow control")
        << twoStopsNoFlow << rtsCts << QStringLiteral("the port does not take 2 stop bits (it runs at 1)");
    QTest::newRow("the data bits first") << sevenOdd << plain
                                         << QStringLiteral("the port does not take 7 data bits (it runs at 8)");
}

void TestPortLine::lineRefusal()
{
    QFETCH(SLineSettings, asked);
    QFETCH(SLineSettings, running);
    QFETCH(QString, refusal);
    QCOMPARE(PortLine::lineRefusal(asked, running), refusal);
}

QTEST_GUILESS_MAIN(TestPortLine)
#include "tst_portline.moc"
