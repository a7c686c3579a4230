// SPDX-License-Identifier: MIT
// The monitor on a port of its own, as a user runs it: what it says it sent
// is what the device received, and a port another program holds is not
// opened behind that program's back.
#include "cptydevice.h"
#include "monitorrun.h"
#include "pacedreader.h"

#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class TestMonitorPort : public QObject
{
    Q_OBJECT

private slots:
    void bytesOutIsWhatTheDeviceReceived_data();
    void bytesOutIsWhatTheDeviceReceived();
    void aPortLockedByAnotherProgramIsNotOpened();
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

QTEST_GUILESS_MAIN(TestMonitorPort)
#include "tst_monitorport.moc"
