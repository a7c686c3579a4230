// SPDX-License-Identifier: MIT
// Files going out through the host a piece at a time, across a port that
// closes with bytes still in the tool's send buffer.
#include "cfilesend.h"
#include "ckestrixhost.h"
#include "cptydevice.h"
#include "pacedreader.h"

#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>

namespace {

constexpr int Deadline = 20000; // ms
constexpr qint32 Baud = 4000000;

} // namespace

class TestFileSend : public QObject
{
    Q_OBJECT

private slots:
    void goesOnAfterThePortDroppedUnwrittenBytes();
};

void TestFileSend::goesOnAfterThePortDroppedUnwrittenBytes()
{
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    CKestrixHost host;
    QString error;
    QVERIFY2(host.load(QStringLiteral(KESTRIX_LIBRARY_FILE), &error), qPrintable(error));

    // Closed at once, before the write pump's next look: the bytes are
    // dropped with the tool's send buffer, and never reported written.
    QVERIFY(host.open(device.portName(), Baud));
    SSendCommand bytes;
    bytes.bytes = QByteArray(65536, 'x');
    QVERIFY(host.send(bytes));
    host.close();
    QCOMPARE(host.counts().bytesOnTheirWay(), 0);

    // Reopened, a file of several pieces goes out to its end: each piece
    // waits for everything queued before it to be written, but for what
    // the close dropped.
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(QByteArray(300000, 'f'));
    file.close();
    QVERIFY(host.open(device.portName(), Baud));
    // A piece counts as written once the device's line took it: the device
    // reads as it comes.
    PacedReader reader(device, 0);
    CFileSend files(host, Baud);
    QSignalSpy sent(&files, &CFileSend::fileSent);
    files.send(file.fileName());
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, Deadline);
    QCOMPARE(sent.first().at(1).toLongLong(), qint64(300000));
}

QTEST_GUILESS_MAIN(TestFileSend)
#include "tst_filesend.moc"
