// SPDX-License-Identifier: MIT
// Builds against the installed headers and links the installed library: a
// header that is missing from the install, or a symbol that is not exported,
// fails here.
#include <kestrix/ctransform.h>
#include <kestrix/ikestrixanalysis.h>
#include <kestrix/kestrix.h>
#include <kestrix/qanalysis.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

int failures = 0;

// A failure is reported and counted but does not end the run, so one run can show several broken
// exports; main() turns the count into the exit code.
void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "kestrix_consumer: %s\n", what);
        ++failures;
    }
}

// Counts the packets an analyser hands it, on the analyser's worker.
struct PacketCounter
{
    void take(SPacketHeader header, const quint8 *)
    {
        if (header.m_code == 0x0010 && header.m_length == 2)
            ++packets;
    }
    std::atomic<int> packets {0};
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    IKestrix *tool = SerialPortCreate();
    check(tool != nullptr, "SerialPortCreate gave no tool");
    if (tool) {
        check(QByteArray(tool->metaObject()->className()) == "CMySerialPort", "the tool is not a CMySerialPort");
        check(!tool->isOpened(), "a new tool says it is open");
        check(!tool->sendByteArray("x"), "a tool with its port closed took bytes");
    }
    SerialPortDelete(tool);

    const quint8 payload[] = {0xAA, 0x55};
    const QByteArray packet = QByteArray::fromHex("CA0100100002AA5500DE");

    QAnalysis analysis;
    QByteArray emitted;
    QObject::connect(&analysis, &QAnalysis::pullData2COM, [&emitted](QByteArray data) { emitted = data; });
    analysis.sendPacket({0x0010, 2}, payload);
    check(emitted == packet, "QAnalysis::sendPacket did not emit the packet");
    CTransform transform;
    check(transform.byteArrayToHexString(emitted) == QStringLiteral("CA 01 00 10 00 02 AA 55 00 DE"),
          "CTransform gave the wrong text");

    // The analyser a host that loads the library makes, through the export.
    std::unique_ptr<IKestrixAnalysis> made(AnalysisCreate(nullptr));
    check(made != nullptr, "AnalysisCreate gave no analyser");
    if (made) {
        check(qobject_cast<IKestrixAnalysis *>(made->analysisObject()) == made.get(),
              "the analyser does not say it implements IKestrixAnalysis");
        PacketCounter counter;
        made->payloadCallBack().Bind(&counter, &PacketCounter::take);
        made->recvDataByCOM(packet);
        QElapsedTimer waited;
        waited.start();
        while (counter.packets.load() == 0 && waited.elapsed() < 10000)
            QThread::msleep(5);
        check(counter.packets.load() == 1, "the analyser from AnalysisCreate did not parse the packet");
        made.reset(); // before the counter it calls
    }

    if (failures == 0)
        std::printf("kestrix_consumer: the installed package works\n");
    return failures == 0 ? 0 : 1;
}
