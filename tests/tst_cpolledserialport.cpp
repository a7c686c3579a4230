#include "cptydevice.h"
#include "port/cpolledserialport.h"

#include <QtTest>

#include <atomic>
#include <thread>

namespace {

CPolledSerialPort::Settings lineTo(const QString &name, qint32 baudRate = 115200)
{
    CPolledSerialPort::Settings settings;
    settings.portName = name;
    settings.baudRate = baudRate;
    return settings;
}

// Reads everything the port hands out until want bytes have come.
QByteArray readUntil(CPolledSerialPort &port, int want)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (got.size() < want && timer.elapsed() < 5000) {
        got += port.readAll();
        if (got.size() < want)
            QThread::msleep(1);
    }
    return got;
}

} // namespace

class TestCPolledSerialPort : public QObject
{
    Q_OBJECT

private slots:
    void bytesFlowBothWays();
    void openFails_data();
    void openFails();
    void aPortHeldOpenCannotBeOpenedAgain();
    void closeDiscardsAndRefuses();
    void deviceVanishing();
    void closeRacingReadersAndWriters();
};

void TestCPolledSerialPort::bytesFlowBothWays()
{
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    CPolledSerialPort port;
    QVERIFY(!port.isOpen());
    QVERIFY(port.open(lineTo(device.portName()), QIODevice::ReadWrite));
    QVERIFY(port.isOpen());

    const QByteArray fromDevice = QByteArray::fromHex("00ff7f80ca0114") + QByteArray(5000, 'd');
    QVERIFY(device.write(fromDevice));
    QTRY_COMPARE_WITH_TIMEOUT(port.bytesAvailable(), qint64(fromDevice.size()), 5000);
    QCOMPARE(port.readAll(), fromDevice);
    QCOMPARE(port.bytesAvailable(), qint64(0));

    const QByteArray toDevice = QByteArray::fromHex("0d0a00ff") + QByteArray(5000, 'h');
    QCOMPARE(port.write(toDevice.left(4)), qint64(4));
    QCOMPARE(port.write(toDevice.mid(4)), qint64(toDevice.size() - 4));
    QCOMPARE(port.write(QByteArray()), qint64(0));
    QCOMPARE(device.readExactly(toDevice.size(), 5000), toDevice);
}

void TestCPolledSerialPort::openFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint32>("baudRate");
    QTest::newRow("no such device") << QStringLiteral("/dev/kestrix-no-such-port") << 115200;
    QTest::newRow("empty name") << QString() << 115200;
    QTest::newRow("baud rate 0") << QStringLiteral("pty") << 0;
}

void TestCPolledSerialPort::openFails()
{
    QFETCH(QString, name);
    QFETCH(qint32, baudRate);
    CPtyDevice device;
    CPolledSerialPort port;
    QVERIFY(
        !port.open(lineTo(name == QLatin1String("pty") ? device.portName() : name, baudRate), QIODevice::ReadWrite));
    QVERIFY(!port.isOpen());
    QCOMPARE(port.write("x"), qint64(-1));
}

void TestCPolledSerialPort::aPortHeldOpenCannotBeOpenedAgain()
{
    CPtyDevice device;
    CPolledSerialPort first;
    CPolledSerialPort second;
    QVERIFY(first.open(lineTo(device.portName()), QIODevice::ReadWrite));
    QVERIFY(!second.open(lineTo(device.portName()), QIODevice::ReadWrite));
    first.close();
    QVERIFY(second.open(lineTo(device.portName()), QIODevice::ReadWrite));
}

void TestCPolledSerialPort::closeDiscardsAndRefuses()
{
    CPtyDevice device;
    CPolledSerialPort port;
    QVERIFY(port.open(lineTo(device.portName()), QIODevice::ReadWrite));
    QVERIFY(device.write("stale"));
    QTRY_COMPARE_WITH_TIMEOUT(port.bytesAvailable(), qint64(5), 5000);

    port.close();
    QVERIFY(!port.isOpen());
    QCOMPARE(port.bytesAvailable(), qint64(0));
    QCOMPARE(port.readAll(), QByteArray());
    QCOMPARE(port.write("x"), qint64(-1));
    port.close(); // closing twice is harmless

    QVERIFY(port.open(lineTo(device.portName()), QIODevice::ReadWrite));
    QVERIFY(device.write("fresh"));
    QCOMPARE(readUntil(port, 5), QByteArray("fresh"));
}

void TestCPolledSerialPort::deviceVanishing()
{
    CPolledSerialPort port;
    {
        CPtyDevice device;
        QVERIFY(port.open(lineTo(device.portName()), QIODevice::ReadWrite));
        QVERIFY(device.write("last words"));
        QTRY_COMPARE_WITH_TIMEOUT(port.bytesAvailable(), qint64(10), 5000);
        device.unplug();
        // The port closes itself, but only once what came before is read.
        QVERIFY(port.isOpen());
        QCOMPARE(port.readAll(), QByteArray("last words"));
        QTRY_VERIFY_WITH_TIMEOUT(!port.isOpen(), 5000);
        QCOMPARE(port.write("x"), qint64(-1));
    }

    CPtyDevice next;
    QVERIFY(port.open(lineTo(next.portName()), QIODevice::ReadWrite));
    QVERIFY(next.write("again"));
    QCOMPARE(readUntil(port, 5), QByteArray("again"));
}

void TestCPolledSerialPort::closeRacingReadersAndWriters()
{
    // Two pollers use the port while another thread opens and closes it: at
    // worst they read nothing or have a write refused.
    CPtyDevice device;
    CPolledSerialPort port;
    std::atomic<bool> done {false};
    std::atomic<qint64> readBytes {0};
    std::thread reader([&] {
        while (!done) {
            if (port.isOpen() && port.bytesAvailable() > 0)
                readBytes += port.readAll().size();
        }
    });
    std::thread writer([&] {
        while (!done) {
            if (port.isOpen())
                port.write("w");
        }
    });
    for (int round = 0; round < 100; ++round) {
        QVERIFY(port.open(lineTo(device.portName()), QIODevice::ReadWrite));
        device.write("r");
        device.read(0);
        port.close();
    }
    done = true;
    reader.join();
    writer.join();
    QVERIFY(!port.isOpen());
}

QTEST_GUILESS_MAIN(TestCPolledSerialPort)
#include "tst_cpolledserialport.moc"
