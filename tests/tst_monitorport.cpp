// SPDX-License-Identifier: MIT
// The monitor on a port of its own, as a user runs it: what it says it sent
// is what the device received, a port another program holds is not opened
// behind that program's back, and the line runs as asked or the run says
// why not.
#include "cptydevice.h"
#include "monitorrun.h"
#include "pacedreader.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int Deadline = MonitorRun::Deadline; // ms, for anything the monitor does

} // namespace

class TestMonitorPort : public QObject
{
    Q_OBJECT

private slots:
    void bytesOutIsWhatTheDeviceReceived_data();
    void bytesOutIsWhatTheDeviceReceived();
    void aPortLockedByAnotherProgramIsNotOpened();
    void theLineRunsAsAskedOrTheRunEnds_data();
    void theLineRunsAsAskedOrTheRunEnds();
    void typedLineCommandsThePortCannotDoLeaveTheRunGoing();
};

void TestMonitorPort::bytesOutIsWhatTheDeviceReceived_data()
{
    // Behind a line said to run at 921600 baud, sent more in one go than the
    // device reads in the run's one second. One that reads slowly takes it
    // all while the monitor waits for it; one that reads nothing until the
    // monitor has given up leaves most of it unsent, which the monitor names.
    QTest::addColumn<bool>("readsDuringTheRun");
    QTest::newRow("the device reads about 20 KB/s") << true;
    QTest::newRow("the device reads nothing while the monitor runs") << false;
}

void TestMonitorPort::bytesOutIsWhatTheDeviceReceived()
{
    QFETCH(bool, readsDuringTheRun);
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    std::unique_ptr<PacedReader> reader;
    if (readsDuringTheRun)
        reader = std::make_unique<PacedReader>(device, 20000);
    QByteArray bytes(60000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 256);

    MonitorRun monitor({"--json", "--port", device.portName(), "--baud", "921600", "--duration", "1", "--send-hex",
                        QString::fromLatin1(bytes.toHex())});
    QVERIFY(monitor.finish());
    // What the monitor wrote is on the line; the device reads the rest of it.
    if (!reader)
        reader = std::make_unique<PacedReader>(device, 20000);
    reader->received().waitForQuiet(1000);

    const QJsonObject summary = summaryOf(monitor.events(QStringLiteral("summary")));
    const int bytesOut = intAt(summary, "bytesOut");
    qInfo("bytesOut %d, bytesNotSent %d, the device received %lld, exit status %d", bytesOut,
          intAt(summary, "bytesNotSent"), reader->received().total(), monitor.exitCode());
    QCOMPARE(qint64(bytesOut), reader->received().total());
    QCOMPARE(reader->bytes(), bytes.left(bytesOut));
    QCOMPARE(intAt(summary, "bytesNotSent"), bytes.size() - bytesOut);
    if (bytesOut < bytes.size()) {
        QCOMPARE(monitor.exitCode(), 1);
        const QString notSent = QStringLiteral("not sent: %1 bytes").arg(bytes.size() - bytesOut);
        bool named = false;
        for (const QJsonObject &warning : monitor.events(QStringLiteral("warning")))
            named = named || warning.value(QStringLiteral("message")).toString().startsWith(notSent);
        QVERIFY2(named, qPrintable(notSent));
    } else {
        QVERIFY(readsDuringTheRun);
        QCOMPARE(monitor.exitCode(), 0);
    }
}

void TestMonitorPort::aPortLockedByAnotherProgramIsNotOpened()
{
    // Terminal programs such as picocom and tio take an advisory lock on the
    // port they open; this test plays such a program on its own descriptor.
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    const int terminal =
        ::open(device.portName().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(terminal >= 0);
    const auto closeTerminal = qScopeGuard([terminal] { ::close(terminal); });
    QCOMPARE(::flock(terminal, LOCK_EX | LOCK_NB), 0);

    MonitorRun monitor({"--duration", "5", "--port", device.portName()});
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 1);
    const QString errors = monitor.errors();
    QVERIFY2(errors.endsWith(": the port is in use by another program\n") && errors.count(QLatin1Char('\n')) == 1,
             qPrintable(errors.right(200)));

    // Once the other program lets go, the port opens.
    QCOMPARE(::flock(terminal, LOCK_UN), 0);
    MonitorRun free({"--json", "--duration", "0.2", "--port", device.portName()});
    QVERIFY(free.finish());
    QCOMPARE(free.exitCode(), 0);
    QCOMPARE(free.events(QStringLiteral("opened")).size(), 1);
}

void TestMonitorPort::theLineRunsAsAskedOrTheRunEnds_data()
{
    // A pseudo-terminal keeps stop bits and flow control, runs 8 data bits
    // without parity whatever it is asked, and has no modem lines.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("refusal"); // empty: the run goes
    QTest::addColumn<QString>("framing");
    QTest::addColumn<QString>("flow");
    QTest::newRow("8N2, RTS/CTS") << QStringList {"--stopbits", "2", "--flow", "hard"} << QString() << "8N2"
                                  << "hard";
    QTest::newRow("XON/XOFF") << QStringList {"--flow", "soft"} << QString() << "8N1"
                              << "soft";
    QTest::newRow("7 data bits")
        << QStringList {"--databits", "7"}
        << ": cannot open the port %1 at 115200 baud: the port does not take 7 data bits (it runs at 8)\n"
        << QString() << QString();
    QTest::newRow("even parity")
        << QStringList {"--parity", "even", "--stopbits", "2"}
        << ": cannot open the port %1 at 115200 baud: the port does not take even parity (it runs with no parity)\n"
        << QString() << QString();
    QTest::newRow("--dtr off") << QStringList {"--dtr", "off"}
                               << ": cannot set --dtr off on %1: this port has no modem lines\n"
                               << QString() << QString();
}

void TestMonitorPort::theLineRunsAsAskedOrTheRunEnds()
{
    QFETCH(QStringList, options);
    QFETCH(QString, refusal);
    QFETCH(QString, framing);
    QFETCH(QString, flow);
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));

    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("line.jsonl"));
    MonitorRun monitor(QStringList {"--json", "--duration", "10", "--port", device.portName(), "--capture", capture}
                       + options);
    if (!refusal.isEmpty()) {
        QVERIFY(monitor.finish());
        QCOMPARE(monitor.exitCode(), 1);
        const QString errors = monitor.errors();
        QVERIFY2(errors.endsWith(refusal.arg(device.portName())) && errors.count(QLatin1Char('\n')) == 1,
                 qPrintable(errors.right(300)));
        QVERIFY(monitor.events(QStringLiteral("summary")).isEmpty());
        return;
    }
    // As the device's end sees the line while the monitor has it open (the
    // line gets back what it had once the port is closed).
    QTRY_VERIFY_WITH_TIMEOUT(!monitor.events(QStringLiteral("opened")).isEmpty(), Deadline);
    struct termios attributes
    {
    };
    QCOMPARE(::tcgetattr(device.masterFd(), &attributes), 0);
    QCOMPARE(bool(attributes.c_cflag & CSTOPB), framing.endsWith(QLatin1Char('2')));
    QCOMPARE(bool(attributes.c_cflag & CRTSCTS), flow == QLatin1String("hard"));
    QCOMPARE(bool(attributes.c_iflag & IXON), flow == QLatin1String("soft"));
    monitor.interrupt();
    QVERIFY(monitor.finish());
    QCOMPARE(monitor.exitCode(), 0);
    const QJsonObject line = summaryOf(monitor.events(QStringLiteral("summary"))).value("line").toObject();
    QCOMPARE(line.value("framing").toString(), framing);
    QCOMPARE(line.value("flow").toString(), flow);
    QCOMPARE(line.value("baud").toInt(), 115200);
    // The capture names the line it was recorded at.
    QFile file(capture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject header = QJsonDocument::fromJson(file.readLine()).object();
    QCOMPARE(header.value("line").toString(), framing);
    QCOMPARE(header.value("flow").toString(), flow);
}

void TestMonitorPort::typedLineCommandsThePortCannotDoLeaveTheRunGoing()
{
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    MonitorRun monitor({"--json", "--duration", "10", "--port", device.portName()});
    QTRY_VERIFY_WITH_TIMEOUT(!monitor.events(QStringLiteral("opened")).isEmpty(), Deadline);
    monitor.type("dtr on\nrts toggle\nlines\nbreak 100\nbreak 0\nhex 4F 4B\n");
    // Each said why; the bytes typed after them still go out. (The event
    // loop runs meanwhile, which writes what was typed.)
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += device.read(0)).size() >= 2, Deadline);
    QCOMPARE(received, QByteArray("OK"));
    const QStringList expected {
        "not done: \"dtr on\": this port has no modem lines",
        "not done: \"rts toggle\": this port has no modem lines",
        "not done: \"lines\": this port has no modem lines",
        "not done: \"break 100\": this port ignores a break (a pseudo-terminal has no line to hold low)",
        "not done: \"break 0\": a break lasts 1 to 10000 ms, not \"0\"",
    };
    QStringList warnings;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            warnings.clear();
            for (const QJsonObject &warning : monitor.events(QStringLiteral("warning")))
                warnings.append(warning.value(QStringLiteral("message")).toString());
            return warnings.size() >= expected.size();
        }(),
        Deadline);
    QCOMPARE(warnings, expected);
    QVERIFY(monitor.isRunning());
    monitor.interrupt();
    QVERIFY(monitor.finish());
    // What the port cannot do fails nothing the operator asked to send.
    QCOMPARE(monitor.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestMonitorPort)
#include "tst_monitorport.moc"
