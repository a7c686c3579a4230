// SPDX-License-Identifier: MIT
// What sendData reports is exactly what reaches the device when the port
// closes: by closePort, by openPort on an open tool, or by SerialPortDelete.
// The close writes out what the port holds for as long as the line keeps
// taking it, however slowly, and what it drops was never reported. Each row
// prints what it reported and what arrived, so that running this test gives
// the figures.
#include "cptydevice.h"
#include "pacedreader.h"

#include <kestrix/kestrix.h>

#include <QElapsedTimer>
#include <QtTest>

namespace {

enum class Ending { ClosePort, Reopen, Delete };

// The bytes of one cycle's send, different from cycle to cycle.
QByteArray message(int cycle, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(cycle * 131 + i);
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestCloseDrain : public QObject
{
    Q_OBJECT

private slots:
    void reportedBytesReachTheDevice_data();
    void reportedBytesReachTheDevice();
    void aDeviceThatNeverReadsDoesNotHoldCloseBeyondTheBound();
};

void TestCloseDrain::reportedBytesReachTheDevice_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("size");
    QTest::addColumn<qint32>("baudRate");
    QTest::addColumn<qint64>("readerBytesPerSecond"); // 0: as fast as it can
    QTest::addColumn<int>("cycles");

    const struct
    {
        const char *name;
        Ending ending;
    } endings[] = {
        {"closePort", Ending::ClosePort},
        {"openPort again", Ending::Reopen},
        {"SerialPortDelete", Ending::Delete},
    };
    for (const auto &end : endings) {
        QTest::addRow("%s, 8 bytes", end.name) << end.ending << 8 << 115200 << qint64(0) << 300;
        QTest::addRow("%s, 64 KiB", end.name) << end.ending << 64 * 1024 << 115200 << qint64(0) << 30;
        QTest::addRow("%s, 1 MiB, reader at 2 MB/s", end.name)
            << end.ending << 1024 * 1024 << 115200 << qint64(2000000) << 4;
        // Readers slower than the line's rate: writing out what the port
        // holds takes longer than the baud rate says, in the second row
        // longer than two seconds, and the line keeps moving all along.
        QTest::addRow("%s, 60000 bytes at 921600 baud, reader at 20 KB/s", end.name)
            << end.ending << 60000 << 921600 << qint64(20000) << 1;
        QTest::addRow("%s, 60000 bytes at 4000000 baud, reader at 10 KB/s", end.name)
            << end.ending << 60000 << 4000000 << qint64(10000) << 1;
    }
}

void TestCloseDrain::reportedBytesReachTheDevice()
{
    QFETCH(Ending, ending);
    QFETCH(int, size);
    QFETCH(qint32, baudRate);
    QFETCH(qint64, readerBytesPerSecond);
    QFETCH(int, cycles);

    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    PacedReader reader(device, readerBytesPerSecond);
    const QString baud = QString::number(baudRate);

    IKestrix *tool = nullptr;
    Tally reported;
    const auto createTool = [&] {
        tool = SerialPortCreate();
        QObject::connect(tool, &IKestrix::sendData, [&reported](int n) { reported.add(n); });
    };
    createTool();
    const auto deleteTool = qScopeGuard([&] { SerialPortDelete(tool); });
    QVERIFY(tool->openPort(device.portName(), baud));

    // Time enough for the reader to take a cycle's bytes, and some.
    const int arrivalMs =
        5000 + (readerBytesPerSecond > 0 ? static_cast<int>(size * 1000LL / readerBytesPerSecond) : 0);
    QByteArray expected;
    qint64 lostBytes = 0;
    int lossyCycles = 0;
    qint64 longestEndingMs = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const QByteArray bytes = message(cycle, size);
        const qint64 reportedBefore = reported.total();
        QVERIFY(tool->sendByteArray(bytes));
        QVERIFY2(reported.waitFor(reportedBefore + 1, 5000), "the tool reported nothing written");

        // The port closes while the rest is on its way: what it holds is
        // written out, what it drops is not reported.
        QElapsedTimer ended;
        ended.start();
        switch (ending) {
        case Ending::ClosePort:
            tool->closePort();
            QVERIFY(tool->openPort(device.portName(), baud));
            break;
        case Ending::Reopen:
            QVERIFY(tool->openPort(device.portName(), baud));
            break;
        case Ending::Delete:
            SerialPortDelete(tool);
            createTool();
            QVERIFY(tool->openPort(device.portName(), baud));
            break;
        }
        longestEndingMs = qMax(longestEndingMs, ended.elapsed());

        if (ending == Ending::Reopen) {
            // A reopen keeps the send buffer: the rest goes out on the
            // reopened port, and all of it is reported.
            expected += bytes;
            QVERIFY2(reported.waitFor(expected.size(), arrivalMs), "the reopened port did not send the rest");
        } else {
            // Once the close has returned, what it wrote out is reported.
            expected += bytes.left(static_cast<int>(reported.total() - reportedBefore));
        }
        // Reported bytes are on the line: those that do not arrive within
        // the deadline never come.
        const qint64 target = expected.size() - lostBytes;
        if (!reader.received().waitFor(target, arrivalMs)) {
            lostBytes += target - reader.received().total();
            ++lossyCycles;
        }
    }
    // Nothing that was not reported arrives later.
    reader.received().waitForQuiet(500);

    qInfo("%s: %d cycles, %lld bytes reported written, %lld received, %lld of them lost in %d cycles; the longest "
          "close %lld ms",
          QTest::currentDataTag(), cycles, reported.total(), reader.received().total(), lostBytes, lossyCycles,
          longestEndingMs);
    QCOMPARE(lostBytes, qint64(0));
    QCOMPARE(reported.total(), reader.received().total());
    QCOMPARE(reader.bytes(), expected);
}

void TestCloseDrain::aDeviceThatNeverReadsDoesNotHoldCloseBeyondTheBound()
{
    // The line fills at once and stays full: close gives up about two
    // seconds after the last byte the line took, and closes anyway. What
    // it dropped was never reported.
    CPtyDevice device;
    IKestrix *tool = SerialPortCreate();
    const auto deleteTool = qScopeGuard([&] { SerialPortDelete(tool); });
    Tally reported;
    QObject::connect(tool, &IKestrix::sendData, [&reported](int n) { reported.add(n); });
    QVERIFY(tool->openPort(device.portName(), QStringLiteral("115200")));
    const int size = 4 * 1024 * 1024;
    QVERIFY(tool->sendByteArray(QByteArray(size, 'n')));
    // Full once the tool reports nothing more.
    QVERIFY(reported.waitFor(1, 5000));
    reported.waitForQuiet(300);

    QElapsedTimer timer;
    timer.start();
    tool->closePort();
    const qint64 elapsed = timer.elapsed();
    qInfo("close with a device that never reads: %lld ms, %lld of %d bytes reported written", elapsed, reported.total(),
          size);
    QVERIFY2(elapsed < 3500, qPrintable(QStringLiteral("close took %1 ms").arg(elapsed)));
    QVERIFY(!tool->isOpened());

    // The line holds what was reported, and only that.
    PacedReader reader(device, 0);
    QVERIFY(reader.received().waitFor(reported.total(), 5000));
    reader.received().waitForQuiet(500);
    QCOMPARE(reader.received().total(), reported.total());
}

QTEST_GUILESS_MAIN(TestCloseDrain)
#include "tst_closedrain.moc"
