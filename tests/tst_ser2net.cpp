// SPDX-License-Identifier: MIT
// Against the real ser2net, started by each test with a configuration of
// its own on a free port, serving a pseudo-terminal: frames both ways with
// exact counts through both of its accepters, the line set and read back
// through telnet(rfc2217), and the monitor reconnecting when ser2net is
// killed and started again.
#include "cptydevice.h"
#include "cser2netserver.h"
#include "csimulateddevice.h"
#include "framebytes.h"
#include "monitorrun.h"
#include "waituntil.h"

#include <kestrix/ikestrixline.h>
#include <kestrix/kestrix.h>

#include <QMutex>
#include <QtTest>

#include <atomic>
#include <memory>

#include <termios.h>

namespace {

constexpr int Deadline = MonitorRun::Deadline; // ms, for anything the monitor does

struct ToolDeleter
{
    void operator()(IKestrix *tool) const { SerialPortDelete(tool); }
};
using Tool = std::unique_ptr<IKestrix, ToolDeleter>;

// Frames whose words hold 0xFF bytes, which telnet escapes.
FrameBytes::Words wordsFor(int i)
{
    FrameBytes::Words words {};
    for (int w = 0; w < 8; ++w)
        words[w] = static_cast<quint16>(w % 2 ? 0xffff : i * 31 + w);
    return words;
}

QByteArray readFromDevice(CPtyDevice &device, int want)
{
    QByteArray got;
    waitUntil(
        [&] {
            got += device.read(50);
            return got.size() >= want;
        },
        20000);
    return got;
}

} // namespace

using Ser2net = CSer2netServer;

Q_DECLARE_METATYPE(Ser2net::Accepter)

class TestSer2net : public QObject
{
    Q_OBJECT

private slots:
    void framesBothWaysCountsExact_data();
    void framesBothWaysCountsExact();
    void theLineIsSetAndReadBack();
    void theMonitorReconnectsWhenSer2netComesBack();
};

void TestSer2net::framesBothWaysCountsExact_data()
{
    QTest::addColumn<Ser2net::Accepter>("accepter");
    QTest::newRow("tcp") << Ser2net::Accepter::Raw;
    QTest::newRow("telnet(rfc2217)") << Ser2net::Accepter::Rfc2217;
}

void TestSer2net::framesBothWaysCountsExact()
{
    QFETCH(Ser2net::Accepter, accepter);
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    Ser2net server(device.portName(), accepter);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));

    Tool tool(SerialPortCreate());
    std::atomic<int> frames {0};
    std::atomic<qint64> written {0};
    QObject::connect(tool.get(), &IKestrix::recvNum, [&frames](int count) { frames = count; });
    QObject::connect(tool.get(), &IKestrix::sendData, [&written](int count) { written += count; });
    IKestrixLine *line = qobject_cast<IKestrixLine *>(tool.get());
    QVERIFY2(tool->openPort(server.portName(), QStringLiteral("115200")), qPrintable(line->lineError()));

    // From the device: every frame counted once.
    constexpr int FramesIn = 5000;
    QByteArray stream;
    for (int i = 0; i < FramesIn; ++i)
        stream += FrameBytes::frame(static_cast<quint8>(i), wordsFor(i));
    QVERIFY(device.write(stream, 20000));
    QTRY_COMPARE_WITH_TIMEOUT(frames.load(), FramesIn, 20000);

    // To the device: every frame arrives as sent, and what the tool counted
    // as written is what arrived.
    constexpr int FramesOut = 2000;
    QByteArray expected;
    for (int i = 0; i < FramesOut; ++i) {
        SComFrame frame {};
        frame.m_data0 = static_cast<quint8>(i);
        const FrameBytes::Words words = wordsFor(i);
        for (int w = 0; w < 8; ++w)
            frame.m_words[w] = words[w];
        QVERIFY(tool->sendFrame(&frame));
        expected += FrameBytes::frame(static_cast<quint8>(i), words);
    }
    const QByteArray arrived = readFromDevice(device, expected.size());
    QCOMPARE(arrived.size(), expected.size());
    QVERIFY(arrived == expected);
    QTRY_COMPARE_WITH_TIMEOUT(written.load(), qint64(expected.size()), 5000);
    tool->closePort();
    QCOMPARE(written.load(), qint64(expected.size()));
    QCOMPARE(device.read(100), QByteArray());
}

void TestSer2net::theLineIsSetAndReadBack()
{
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    Ser2net server(device.portName(), Ser2net::Accepter::Rfc2217);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    Tool tool(SerialPortCreate());
    IKestrixLine *line = qobject_cast<IKestrixLine *>(tool.get());
    SLineSettings settings;
    settings.stopBits = SLineSettings::StopBits::Two;
    settings.flowControl = SLineSettings::FlowControl::RtsCts;
    QVERIFY(line->setLineSettings(settings));
    QVERIFY2(tool->openPort(server.portName(), QStringLiteral("57600")), qPrintable(line->lineError()));

    // ser2net set the device's line as asked: the device side reads it.
    termios attributes {};
    QCOMPARE(::tcgetattr(device.masterFd(), &attributes), 0);
    QCOMPARE(::cfgetospeed(&attributes), speed_t(B57600));
    QVERIFY(attributes.c_cflag & CSTOPB);
    QVERIFY(attributes.c_cflag & CRTSCTS);
    QVERIFY(line->setLineSettings(SLineSettings()));
    QCOMPARE(::tcgetattr(device.masterFd(), &attributes), 0);
    QVERIFY(!(attributes.c_cflag & CSTOPB));
    QVERIFY(!(attributes.c_cflag & CRTSCTS));

    // A pseudo-terminal has no modem lines: ser2net never answers DTR, and
    // the tool says so after its wait rather than hang.
    QVERIFY(!line->setControlLine(IKestrixLine::Dtr, false));
    QVERIFY2(line->lineError().startsWith(QLatin1String("the remote port did not answer setting DTR")),
             qPrintable(line->lineError()));
    QVERIFY(tool->sendByteArray("after"));
    QCOMPARE(readFromDevice(device, 5), QByteArray("after"));
}

void TestSer2net::theMonitorReconnectsWhenSer2netComesBack()
{
    CSimulatedDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    Ser2net server(device.portName(), Ser2net::Accepter::Rfc2217);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));

    MonitorRun monitor({"--json", "--port", server.portName(), "--reconnect"});
    QTRY_COMPARE_WITH_TIMEOUT(monitor.events("opened").size(), 1, Deadline);
    device.start();
    QTRY_VERIFY_WITH_TIMEOUT(monitor.events("frame").size() > 10, Deadline);

    server.kill();
    QTRY_COMPARE_WITH_TIMEOUT(monitor.events("lost").size(), 1, Deadline);
    const QString why = monitor.events("lost").first().value("reason").toString();
    QVERIFY2(why.contains(QLatin1String("closed the connection")), qPrintable(why));

    QVERIFY2(server.start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(monitor.events("reopened").size(), 1, Deadline);
    QTRY_VERIFY_WITH_TIMEOUT(monitor.events("frame", "reopened").size() > 10, Deadline);

    monitor.interrupt();
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    const QJsonObject summary = summaryOf(monitor.events());
    QCOMPARE(intAt(summary, "reopened"), 1);
    QCOMPARE(intAt(summary, "framesIn"), monitor.events("frame").size());
}

QTEST_MAIN(TestSer2net)
#include "tst_ser2net.moc"
