// SPDX-License-Identifier: MIT
#include "cptydevice.h"
#include "port/cpolledserialport.h"

#include "port/portline.h"
#include "waituntil.h"

#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    waitUntil([&] {
        got += port.readAll();
        return got.size() >= want;
    });
    return got;
}

// Offers bytes until the port has taken them all; false when it stops
// taking them.
bool writeAll(CPolledSerialPort &port, const QByteArray &bytes)
{
    qint64 done = 0;
    bool refused = false;
    return waitUntil([&] {
               const qint64 taken = port.write(bytes.constData() + done, bytes.size() - done);
               refused = taken < 0;
               done += qMax<qint64>(taken, 0);
               return refused || done == bytes.size();
           })
           && !refused;
}

// Another program's hold on a port: its own opening of the device, with the
// advisory lock terminal programs take.
class OtherProgram
{
public:
    explicit OtherProgram(const QString &portName)
        : m_fd(::open(portName.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~OtherProgram()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    int fd() const { return m_fd; }
    bool lock() { return ::flock(m_fd, LOCK_EX | LOCK_NB) == 0; }
    void unlock() { ::flock(m_fd, LOCK_UN); }

private:
    int m_fd;
};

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
    void aPortAnotherProgramLockedIsRefused();
    void theRateIsReadBack_data();
    void theRateIsReadBack();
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

    // The port takes what it holds for the line at a time (at 115200 baud
    // at first about a tenth of a second's worth), and counts each byte once
    // the driver has it.
    const QByteArray toDevice = QByteArray::fromHex("0d0a00ff") + QByteArray(5000, 'h');
    QCOMPARE(port.write(toDevice.left(4)), qint64(4));
    const qint64 taken = port.write(toDevice.mid(4));
    QVERIFY2(taken > 0 && taken < toDevice.size() - 4, qPrintable(QString::number(taken)));
    QCOMPARE(port.write(QByteArray()), qint64(0));
    QVERIFY(writeAll(port, toDevice.mid(4 + static_cast<int>(taken))));
    QCOMPARE(device.readExactly(toDevice.size(), 5000), toDevice);
    qint64 written = 0;
    QTRY_COMPARE_WITH_TIMEOUT(written += port.takeWritten(), qint64(toDevice.size()), 5000);
    QCOMPARE(port.takeWritten(), qint64(0));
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

void TestCPolledSerialPort::aPortAnotherProgramLockedIsRefused()
{
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    OtherProgram other(device.portName());
    QVERIFY(other.fd() >= 0);
    QVERIFY(other.lock());

    CPolledSerialPort port;
    QVERIFY(!port.open(lineTo(device.portName()), QIODevice::ReadWrite));
    QVERIFY(!port.isOpen());

    // Free, the port opens and holds the lock itself, until it closes.
    other.unlock();
    QVERIFY(port.open(lineTo(device.portName()), QIODevice::ReadWrite));
    QVERIFY(!other.lock());
    port.close();
    QVERIFY(other.lock());
    other.unlock();

    // Its close lets go of it for the next port too.
    QVERIFY(port.open(lineTo(device.portName()), QIODevice::ReadWrite));
    port.close();
    CPolledSerialPort next;
    QVERIFY(next.open(lineTo(device.portName()), QIODevice::ReadWrite));
}

void TestCPolledSerialPort::theRateIsReadBack_data()
{
    // A pseudo-terminal runs at whatever rate it is set to, as a USB device
    // that ignores the rate says it does: the rate read back agrees, and the
    // port opens. Rates without a Bnnn constant are set another way.
    QTest::addColumn<qint32>("baudRate");
    QTest::newRow("9600") << 9600;
    QTest::newRow("115200") << 115200;
    QTest::newRow("12345, no constant for it") << 12345;
    QTest::newRow("4000000") << 4000000;
    QTest::newRow("12000000, no constant for it") << 12000000;
}

void TestCPolledSerialPort::theRateIsReadBack()
{
    QFETCH(qint32, baudRate);
    CPtyDevice device;
    // The line's attributes belong to the device, whoever opened it; opened
    // before the port, which then keeps others out (but for root).
    OtherProgram other(device.portName());
    QVERIFY(other.fd() >= 0);
    CPolledSerialPort port;
    QVERIFY(port.open(lineTo(device.portName(), baudRate), QIODevice::ReadWrite));
    QCOMPARE(PortLine::runningBaudRate(other.fd()), baudRate);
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
