// The smallest useful host: loads the library by file name, opens a serial
// port and shows frames going both ways. With no port given it plays the
// device itself on a pseudo-terminal.
#include "interface/kestrix.h"

#include "cptydevice.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLibrary>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {

// Frames arrive on the tool's scanner thread, so printing takes a lock.
QMutex printMutex;

void print(const QString &line)
{
    QMutexLocker locker(&printMutex);
    std::printf("%s\n", qPrintable(line));
    // Flushing shows each line at once even when stdout is a pipe, where it would otherwise wait
    // in the buffer.
    std::fflush(stdout);
}

class Host
{
public:
    std::atomic<int> frames{0};

    void onFrame(SComFrame frame)
    {
        QString words;
        for (quint16 word : frame.m_words)
            words += QStringLiteral(" %1").arg(word, 4, 16, QLatin1Char('0'));
        print(QStringLiteral("frame in:  data %1, words%2").arg(frame.m_data0).arg(words));
        // Counted after printing, so main, polling from its own thread, sees 3 only once the third
        // line is out.
        ++frames;
    }
};

// Builds the 24 bytes in wire order: seven from the hex string with the checksum still 0, then
// data0, word1 high byte first, and 14 zeros.
QByteArray deviceFrame(quint8 data0, quint16 word1)
{
    QByteArray frame = QByteArray::fromHex("CA01001414EB00");
    frame.append(static_cast<char>(data0));
    frame.append(static_cast<char>(word1 >> 8));
    frame.append(static_cast<char>(word1 & 0xFF));
    frame.append(QByteArray(14, '\0'));
    quint8 sum = 0;
    // For data0 1 and word1 0x1000 the sum is 0x01 + 0x10 = 0x11. A frame whose sum does not match
    // never reaches the callback.
    for (int i = 7; i < frame.size(); ++i)
        sum = static_cast<quint8>(sum + static_cast<quint8>(frame[i]));
    frame[6] = static_cast<char>(sum);
    return frame;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    QLibrary library(QCoreApplication::applicationDirPath() + QStringLiteral("/../libkestrix"));
    auto create = reinterpret_cast<SerialPortCreateFunction>(library.resolve("SerialPortCreate"));
    auto destroy = reinterpret_cast<SerialPortDeleteFunction>(library.resolve("SerialPortDelete"));
    // resolve loads the library on first use and gives null on failure, so this check covers both
    // a failed load and a missing symbol.
    if (!create || !destroy) {
        std::fprintf(stderr, "kestrix-example: cannot load the library: %s\n", qPrintable(library.errorString()));
        return 1;
    }

    CPtyDevice device;
    if (!device.isValid()) {
        std::fprintf(stderr, "kestrix-example: no pseudo-terminal: %s\n", qPrintable(device.errorString()));
        return 1;
    }
    print(QStringLiteral("simulated device on %1").arg(device.portName()));

    Host host;
    IKestrix *tool = create();
    // Bound before the port opens, so the first frame already finds its receiver.
    tool->m_frameCallBack.Bind(&host, &Host::onFrame);
    if (!tool->openPort(device.portName(), QStringLiteral("115200"))) {
        std::fprintf(stderr, "kestrix-example: cannot open %s\n", qPrintable(device.portName()));
        destroy(tool);
        return 1;
    }

    for (quint16 i = 1; i <= 3; ++i)
        device.write(deviceFrame(static_cast<quint8>(i), static_cast<quint16>(0x1000 * i)));
    const QDeadlineTimer deadline(2000);
    while (host.frames < 3 && !deadline.hasExpired())
        QThread::msleep(5);

    // Only the payload is set: sendFrame fills in header, lengths and checksum (here 0x42 + 0x12 +
    // 0x34 = 0x88) on its own copy.
    SComFrame frame {};
    frame.m_data0 = 0x42;
    frame.m_words[0] = 0x1234;
    tool->sendFrame(&frame);
    // sendFrame only queues the bytes for the write worker and closePort clears that queue, so the
    // frame is read back before closing.
    print(QStringLiteral("frame out: %1").arg(QString::fromLatin1(device.readExactly(24, 2000).toHex(' '))));

    tool->closePort();
    destroy(tool);
    return 0;
}
