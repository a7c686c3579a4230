// SPDX-License-Identifier: MIT
// kestrix-host-example PORT BAUD: a complete host in one file. It loads the
// library at run time, as a host tool does, opens PORT, sends one frame,
// counts the good frames the device sends for five seconds, then closes.
#include <kestrix/kestrix.h> // IKestrix, SComFrame and the two entry points

#include <QCoreApplication>
#include <QLibrary>
#include <QTimer>

#include <atomic>
#include <cstdio>

// Called by the tool once per good frame, on its scanner thread: a real host
// hands the frame to its own thread here (a mutex-guarded queue, a queued
// invocation).
struct FrameHandler
{
    std::atomic<int> lastWord {0};
    void onFrame(SComFrame frame) { lastWord = frame.m_words[0]; }
};

// Receives the tool's signals on the host's thread, through queued
// connections. A host that only loads the library connects by signature: it
// has no symbols of the library to link.
class FrameCount : public QObject
{
    Q_OBJECT

public slots:
    void onRecvNum(int num) { count = num; }

public:
    int count = 0;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrix-host-example PORT BAUD\n");
        return 2;
    }
    const QString portName = QString::fromLocal8Bit(argv[1]);
    const QString baudRate = QString::fromLocal8Bit(argv[2]);

    QLibrary library(QStringLiteral("kestrix"), 2); // libkestrix.so.2, kestrix.dll
    auto create = reinterpret_cast<SerialPortCreateFunction>(library.resolve("SerialPortCreate"));
    auto destroy = reinterpret_cast<SerialPortDeleteFunction>(library.resolve("SerialPortDelete"));
    if (!create || !destroy) {
        std::fprintf(stderr, "cannot load the library: %s\n", qPrintable(library.errorString()));
        return 1;
    }

    FrameHandler handler;
    FrameCount frames;
    IKestrix *tool = create();
    if (!tool)
        return 1;
    tool->m_frameCallBack.Bind(&handler, &FrameHandler::onFrame); // before opening
    QObject::connect(tool, SIGNAL(recvNum(int)), &frames, SLOT(onRecvNum(int)));
    if (!tool->openPort(portName, baudRate)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(portName));
        destroy(tool);
        return 1;
    }

    SComFrame frame {};
    frame.m_data0 = 0x01;
    frame.m_words[0] = 0x1234; // host order: the tool puts it in wire order
    tool->sendFrame(&frame); // header, length and checksum filled in

    QTimer::singleShot(5000, &app, &QCoreApplication::quit);
    QCoreApplication::exec();
    tool->closePort();
    destroy(tool);
    std::printf("%d good frames, the last with word 1 = 0x%04x\n", frames.count, handler.lastWord.load());
    return 0;
}

#include "main.moc"
