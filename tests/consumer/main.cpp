// SPDX-License-Identifier: MIT
// Builds against the installed headers and links the installed library: a
// header that is missing from the install, or a symbol that is not exported,
// fails here.
#include <kestrix/cpacketparser.h>
#include <kestrix/ctransform.h>
#include <kestrix/frameprotocol.h>
#include <kestrix/kestrix.h>
#include <kestrix/packetformat.h>
#include <kestrix/qanalysis.h>

#include <QCoreApplication>

#include <cstdio>

namespace {

int failures = 0;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "kestrix_consumer: %s\n", what);
        ++failures;
    }
}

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
    const QByteArray packet = buildPacket({0x0010, 2}, payload);
    CTransform transform;
    check(transform.byteArrayToHexString(packet) == QStringLiteral("CA 01 00 10 00 02 AA 55 00 DE"),
          "buildPacket or CTransform gave the wrong bytes");

    CPacketParser parser;
    parser.beginPass();
    bool found = false;
    for (char byte : packet)
        found = parser.feed(static_cast<quint8>(byte)) || found;
    check(found && parser.header().m_code == 0x0010, "CPacketParser did not find the packet");

    QAnalysis analysis;
    QByteArray emitted;
    QObject::connect(&analysis, &QAnalysis::pullData2COM, [&emitted](QByteArray data) { emitted = data; });
    analysis.sendPacket({0x0010, 2}, payload);
    check(emitted == packet, "QAnalysis::sendPacket did not emit the packet");

    SComFrame frame {};
    frame.m_data0 = 0x01;
    frame.m_words[0] = 0x1234;
    check(calcCheckSum(&frame) == 0x47, "calcCheckSum gave the wrong sum");

    if (failures == 0)
        std::printf("kestrix_consumer: the installed package works\n");
    return failures == 0 ? 0 : 1;
}
