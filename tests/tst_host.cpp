// SPDX-License-Identifier: MIT
// A host as the real one is: it knows the public header only, loads the
// library by file name and resolves the two entry points by their plain names.
#include <kestrix/kestrix.h>

#include "cptydevice.h"
#include "framebytes.h"
#include "framesink.h"

#include <QLibrary>
#include <QThread>
#include <QtTest>

namespace {

// Receives the tool's signals in the host's thread. A host that only loads the
// library at run time connects by signature: it has no symbols to link to.
class HostReceiver : public QObject
{
    Q_OBJECT

public slots:
    void onRecvNum(int num) { frameCounts.append(num); }
    void onSendData(int size) { written.append(size); }

public:
    QList<int> frameCounts;
    QList<int> written;
};

} // namespace

class TestHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void deleteOfNullIsIgnored();
    void exchangesFramesWithADevice();

private:
    QLibrary m_library {QStringLiteral(KESTRIX_LIBRARY_FILE)};
    SerialPortCreateFunction m_create = nullptr;
    SerialPortDeleteFunction m_delete = nullptr;
};

void TestHost::initTestCase()
{
    QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
    m_create = reinterpret_cast<SerialPortCreateFunction>(m_library.resolve("SerialPortCreate"));
    m_delete = reinterpret_cast<SerialPortDeleteFunction>(m_library.resolve("SerialPortDelete"));
    QVERIFY(m_create);
    QVERIFY(m_delete);
}

void TestHost::deleteOfNullIsIgnored()
{
    m_delete(nullptr);
}

void TestHost::exchangesFramesWithADevice()
{
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));

    IKestrix *tool = m_create();
    QVERIFY(tool);
    QCOMPARE(tool->metaObject()->className(), "CMySerialPort");
    QCOMPARE(tool->metaObject()->superClass()->className(), "IKestrix");

    // Queued into this thread, as a host's own objects receive them.
    HostReceiver receiver;
    QVERIFY(QObject::connect(tool, SIGNAL(recvNum(int)), &receiver, SLOT(onRecvNum(int))));
    QVERIFY(QObject::connect(tool, SIGNAL(sendData(int)), &receiver, SLOT(onSendData(int))));
    FrameSink frames;
    tool->m_frameCallBack.Bind(&frames, &FrameSink::onFrame);

    QVERIFY(tool->openPort(device.portName(), QStringLiteral("921600")));
    QVERIFY(tool->isOpened());

    QVERIFY(device.write(FrameBytes::frame(0x10, {1, 2, 3, 4, 5, 6, 7, 0x8899})));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.frameCounts, QList<int> {1}, 5000);
    QCOMPARE(frames.frames().size(), 1);
    QCOMPARE(frames.frames().at(0).m_data0, quint8(0x10));
    QCOMPARE(frames.frames().at(0).m_words[7], quint16(0x8899));
    QVERIFY(!frames.threads().contains(QThread::currentThread()));

    SComFrame reply {};
    reply.m_data0 = 0x11;
    reply.m_words[0] = 0x0102;
    QVERIFY(tool->sendFrame(&reply));
    QCOMPARE(device.readExactly(24, 5000), FrameBytes::frame(0x11, {0x0102, 0, 0, 0, 0, 0, 0, 0}));
    QTRY_COMPARE_WITH_TIMEOUT(receiver.written, QList<int> {24}, 5000);

    tool->closePort();
    QVERIFY(!tool->isOpened());
    m_delete(tool);
}

QTEST_GUILESS_MAIN(TestHost)
#include "tst_host.moc"
