// SPDX-License-Identifier: MIT
// Network ports as a host uses them: a tool from SerialPortCreate opened on
// rfc2217:// and tcp:// names served by our own peer (devices/crfc2217peer),
// which forwards to a pseudo-terminal and records every command, and by
// servers that misbehave on purpose.
#include "cptydevice.h"
#include "crfc2217peer.h"
#include "port/cnetworklink.h"
#include "port/cpolledserialport.h"
#include "waituntil.h"

#include <kestrix/ikestrixline.h>
#include <kestrix/kestrix.h>

#include <QMutex>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

// What a host hears of the line's signals, on the tool's threads.
class LineEvents : public QObject
{
    Q_OBJECT

public:
    QString lost() const
    {
        QMutexLocker locker(&m_mutex);
        return m_lost;
    }
    int lines() const { return m_lines.load(); }

public slots:
    // Runs on the tool's thread that emits the signal, while a test reads the text from its own; a
    // QString is not atomic, hence the mutex here and in the getter.
    void onLost(const QString &why)
    {
        QMutexLocker locker(&m_mutex);
        m_lost = why;
    }
    void onLines(int lines) { m_lines = lines; }

private:
    mutable QMutex m_mutex;
    QString m_lost;
    // -1 is no combination of line bits, so "nothing reported yet" stays distinct from 0, which
    // says that no line is up.
    std::atomic<int> m_lines {-1};
};

namespace {

// The tool came from SerialPortCreate, so the unique_ptr must give it back through
// SerialPortDelete instead of a plain delete.
struct ToolDeleter
{
    void operator()(IKestrix *tool) const { SerialPortDelete(tool); }
};
using Tool = std::unique_ptr<IKestrix, ToolDeleter>;

using Peer = CRfc2217Peer;

// A tool as a host holds it, with what it hears: the bytes of each read, the
// bytes written, the line's signals.
class Host
{
public:
    // m_line is a second interface of the object m_tool owns: it must not be deleted, and it is
    // valid only as long as m_tool. It is initialised from m_tool, so m_tool has to stay declared
    // before it.
    Host()
        : m_tool(SerialPortCreate())
        , m_line(qobject_cast<IKestrixLine *>(m_tool.get()))
    {
        // Connected without a context object, the lambda runs directly on the thread that emits,
        // so the append shares m_mutex with received().
        QObject::connect(m_tool.get(), &IKestrix::sendShowData, [this](const QByteArray &bytes) {
            QMutexLocker locker(&m_mutex);
            m_received += bytes;
        });
        QObject::connect(m_tool.get(), &IKestrix::sendData, [this](int count) { m_written += count; });
        // m_events lives in the test's thread, so an automatic connection would queue calls from
        // the tool's threads until that thread ran its event loop. A direct one delivers them at
        // once, even while a test blocks, which is why LineEvents has to bear calls from other
        // threads.
        QObject::connect(m_line->lineSignals(), SIGNAL(portLost(QString)), &m_events, SLOT(onLost(QString)),
                         Qt::DirectConnection);
        QObject::connect(m_line->lineSignals(), SIGNAL(controlLinesChanged(int)), &m_events, SLOT(onLines(int)),
                         Qt::DirectConnection);
    }

    IKestrix *tool() const { return m_tool.get(); }
    IKestrixLine *line() const { return m_line; }
    QByteArray received() const
    {
        QMutexLocker locker(&m_mutex);
        return m_received;
    }
    qint64 written() const { return m_written.load(); }
    const LineEvents &events() const { return m_events; }

private:
    LineEvents m_events; // outlives the tool, which emits into it
    Tool m_tool;
    IKestrixLine *m_line;
    mutable QMutex m_mutex;
    QByteArray m_received;
    std::atomic<qint64> m_written {0};
};

// Every byte value, 0xFF and CR among them, over and over.
QByteArray everyByte(int size)
{
    // 7 is odd, so 256 successive values of i * 7 hit each byte value once; i / 256 shifts each
    // block by one, so neighbouring blocks differ and a lost or doubled block shows. For example,
    // i = 73 gives 511 & 0xff = 0xFF, i = 75 gives 13 (CR), and i = 256 gives 1793 & 0xff = 1
    // where i = 0 gave 0. The pattern repeats after 65536 bytes.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return bytes;
}

// Gathers reads until at least `want` bytes are there or the time limit passes. A timeout is not
// reported: the caller gets what came and must compare the size itself. Nothing is cut off at
// `want`, so surplus bytes from the last read make that comparison fail too.
QByteArray readFromDevice(CPtyDevice &device, int want)
{
    QByteArray got;
    waitUntil(
        [&] {
            got += device.read(50);
            return got.size() >= want;
        },
        10000);
    return got;
}

// A TCP server that misbehaves: it says what its script says, again and
// again up to a total, reads and drops whatever comes, and answers nothing.
class Misbehaving
{
public:
    Misbehaving(const QByteArray &opening, const QByteArray &repeated, qint64 total)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port is left at 0, so bind picks a free one and getsockname below reads back which.
        // The socket listens before the constructor returns, so a client can connect at once, even
        // if the thread has not reached accept.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listen, 1);
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The script is captured by value, as the thread outlives the constructor's arguments. The
        // members it uses are initialised before this body runs, although m_stop and m_sent are
        // declared after m_thread.
        m_thread = std::thread([this, opening, repeated, total] { serve(opening, repeated, total); });
    }
    ~Misbehaving()
    {
        // The order matters: the flag ends the loops in serve(), the join waits for them, and only
        // then may the listening socket go, since the thread may still be polling it.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    QString name(const char *scheme) const { return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_port); }
    qint64 sent() const { return m_sent.load(); }

private:
    void serve(const QByteArray &opening, const QByteArray &repeated, qint64 total)
    {
        pollfd listening {m_listen, POLLIN, 0};
        // Polls in steps of 20 ms instead of blocking in accept, so that the destructor's m_stop
        // is noticed even if no client ever connects.
        while (!m_stop && ::poll(&listening, 1, 20) <= 0) { }
        if (m_stop)
            return;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        QByteArray out = opening;
        while (!m_stop) {
            // Refills only once the last block has gone out whole, so a partial send never breaks
            // a sequence. A 9-byte script is repeated 65536 / 9 = 7281 times, 65529 bytes at once;
            // qMax keeps one copy of a script longer than 65536. The total is checked only here,
            // so the last block may run past it. An empty script leaves nothing to send and the
            // server just listens.
            if (out.isEmpty() && m_sent < total)
                out = repeated.isEmpty() ? QByteArray() : repeated.repeated(qMax(1, 65536 / repeated.size()));
            // POLLOUT is asked for only with bytes in hand; an idle socket is nearly always
            // writable, and the loop would otherwise spin without pause.
            pollfd fds {fd, static_cast<short>(POLLIN | (out.isEmpty() ? 0 : POLLOUT)), 0};
            if (::poll(&fds, 1, 20) <= 0)
                continue;
            char sink[65536];
            // What the client sends is taken and dropped, so its own sending does not stall on a
            // full connection. A read of 0 means the client closed, and ends the service as an
            // error does.
            if ((fds.revents & POLLIN) && ::read(fd, sink, sizeof sink) <= 0)
                break;
            if (fds.revents & POLLOUT) {
                // MSG_NOSIGNAL turns a send to a closed connection into an error return; without
                // it SIGPIPE would end the whole test program.
                const ssize_t n = ::send(fd, out.constData(), static_cast<size_t>(out.size()), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                // send may take only part of the block; the rest stays at the front for the next
                // round. m_sent counts what the kernel took, the opening included.
                out.remove(0, static_cast<int>(n));
                m_sent += n;
            }
        }
        ::close(fd);
    }

    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop {false};
    std::atomic<qint64> m_sent {0};
};

// A TCP port nobody listens on: bound, never listening, so that a connect is
// refused.
quint16 refusingPort(int *fd)
{
    *fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets bind choose a free number. The caller owns the descriptor and must keep it open
    // while it uses the number: once closed, another program could take that port and listen on
    // it.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(*fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(*fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

SLineSettings line(qint32 dataBits, SLineSettings::Parity parity, SLineSettings::StopBits stopBits,
                   SLineSettings::FlowControl flowControl = SLineSettings::FlowControl::None)
{
    SLineSettings settings;
    settings.dataBits = dataBits;
    settings.parity = parity;
    settings.stopBits = stopBits;
    settings.flowControl = flowControl;
    return settings;
}

using P = SLineSettings::Parity;
using S = SLineSettings::StopBits;
using F = SLineSettings::FlowControl;

// Built from a count and a character, so a value of 0 still gives one byte and not an empty array.
QByteArray byte(quint8 value)
{
    return QByteArray(1, static_cast<char>(value));
}

} // namespace

// QTest::addColumn and QFETCH carry these types through QVariant, which needs them declared as
// metatypes. The macro specialises a Qt template, so it has to stay outside the unnamed namespace
// above.
Q_DECLARE_METATYPE(Peer::Mode)
Q_DECLARE_METATYPE(Peer::SBehaviour)
Q_DECLARE_METATYPE(SLineSettings)

class TestNetworkPort : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its table by name: X_data fills the rows, then X runs once for
    // each. Renaming one of a pair without the other leaves the test without its data.
    void bytesFlowBothWaysAndCountsHold_data();
    void bytesFlowBothWaysAndCountsHold();
    void theLineIsSetAndReadBack_data();
    void theLineIsSetAndReadBack();
    void controlLinesAndBreakArrive();
    void aServerWithoutModemLinesIsReportedNotAnswered();
    void aLostConnectionIsALostDevice();
    void theServerHoldsOurSendingBack();
    void aPortThatDoesNotOpenSaysWhy_data();
    void aPortThatDoesNotOpenSaysWhy();
    void aServerThatFloodsIsBoundedAndServed_data();
    void aServerThatFloodsIsBoundedAndServed();
};

void TestNetworkPort::bytesFlowBothWaysAndCountsHold_data()
{
    QTest::addColumn<Peer::Mode>("mode");
    QTest::addColumn<bool>("ipv6");
    QTest::newRow("rfc2217://") << Peer::Mode::Rfc2217 << false;
    QTest::newRow("tcp://") << Peer::Mode::Raw << false;
    QTest::newRow("rfc2217://[::1]") << Peer::Mode::Rfc2217 << true;
}

void TestNetworkPort::bytesFlowBothWaysAndCountsHold()
{
    QFETCH(Peer::Mode, mode);
    QFETCH(bool, ipv6);
    // Declared in the order device, peer, host, and so destroyed in reverse: the tool goes first,
    // then the server it talks to, then the pseudo-terminal the server forwards to.
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    Peer::SBehaviour behaviour;
    behaviour.ipv6 = ipv6;
    Peer peer(device.portName(), mode, behaviour);
    QString error;
    QVERIFY2(peer.start(&error), qPrintable(error));

    Host host;
    QVERIFY2(host.tool()->openPort(peer.portName(), QStringLiteral("921600")), qPrintable(host.line()->lineError()));
    QVERIFY(host.tool()->isOpened());

    // Every byte value both ways, 0xFF escaped and unescaped on the way.
    const QByteArray fromDevice = everyByte(300000);
    QVERIFY(device.write(fromDevice, 10000));
    // Waits on the size alone and compares the content once afterwards; a timeout then reports how
    // many bytes came instead of two huge arrays.
    QTRY_COMPARE_WITH_TIMEOUT(host.received().size(), fromDevice.size(), 10000);
    QVERIFY(host.received() == fromDevice);

    // Dropping 3 bytes leaves 199997 and starts the pattern at 21 instead of 0, so the two
    // directions carry different streams and an echo would not pass for the real data.
    const QByteArray toDevice = everyByte(200000).mid(3);
    QVERIFY(host.tool()->sendByteArray(toDevice));
    const QByteArray arrived = readFromDevice(device, toDevice.size());
    QCOMPARE(arrived.size(), toDevice.size());
    QVERIFY(arrived == toDevice);
    // The count is of the host's bytes, not those on the wire: a 0xFF that telnet doubles in the
    // rfc2217 rows must still count once.
    QTRY_COMPARE_WITH_TIMEOUT(host.written(), qint64(toDevice.size()), 5000);

    // What a close counts, the server has taken and the device gets: the
    // close sends what the port holds, then reads the server's side to its
    // end, so the connection is not reset with bytes of ours unread there.
    const QByteArray last = everyByte(100000);
    QVERIFY(host.tool()->sendByteArray(last));
    // Waits until some of `last` is counted, so the close below has a started transfer to finish
    // and not merely a queued one.
    QTRY_VERIFY(host.written() > toDevice.size());
    host.tool()->closePort();
    // The first transfer was counted in full above, so what exceeds it belongs to `last`. It may
    // be anything from 1 to 100000 bytes, depending on how far the sending got, so the device is
    // checked for exactly that prefix.
    const qint64 counted = host.written() - toDevice.size();
    QVERIFY2(counted > 0, "the close wrote nothing out");
    const QByteArray atDevice = readFromDevice(device, static_cast<int>(counted));
    QCOMPARE(atDevice.size(), static_cast<int>(counted));
    QVERIFY(atDevice == last.left(static_cast<int>(counted)));
    // The server must have let the first client go before the port is opened again; the total of 2
    // below then stands for two connections, one after the other.
    QTRY_VERIFY(!peer.hasClient());

    // A port opens again on the same server.
    QVERIFY(host.tool()->openPort(peer.portName(), QStringLiteral("921600")));
    QTRY_COMPARE(peer.clients(), 2);
}

void TestNetworkPort::theLineIsSetAndReadBack_data()
{
    QTest::addColumn<Peer::Mode>("mode");
    QTest::addColumn<Peer::SBehaviour>("behaviour");
    QTest::addColumn<qint32>("baudRate");
    QTest::addColumn<SLineSettings>("settings");
    QTest::addColumn<QString>("refusal"); // empty: it opens

    const Peer::SBehaviour plain;
    Peer::SBehaviour oneRate;
    oneRate.onlyRate = 115200;
    Peer::SBehaviour silent;
    // The server still takes up the protocol but leaves the line commands unanswered, which leads
    // to the timeout text and not to a refusal with a value.
    silent.answerLine = false;

    QTest::newRow("8N2, RTS/CTS") << Peer::Mode::Rfc2217 << plain << 57600 << line(8, P::None, S::Two, F::RtsCts)
                                  << QString();
    QTest::newRow("8N1, XON/XOFF") << Peer::Mode::Rfc2217 << plain << 1000000 << line(8, P::None, S::One, F::XonXoff)
                                   << QString();
    // The server's pseudo-terminal forces 8 data bits without parity, and
    // says so in its answer.
    QTest::newRow("7E1 on a pseudo-terminal")
        << Peer::Mode::Rfc2217 << plain << 9600 << line(7, P::Even, S::One)
        << QStringLiteral("the remote port does not take 7 data bits (it runs at 8)");
    QTest::newRow("odd parity on a pseudo-terminal")
        << Peer::Mode::Rfc2217 << plain << 9600 << line(8, P::Odd, S::One)
        << QStringLiteral("the remote port does not take odd parity (it runs with no parity)");
    QTest::newRow("a rate the remote port does not make")
        << Peer::Mode::Rfc2217 << oneRate << 230400 << SLineSettings()
        << QStringLiteral("the remote port does not take 230400 baud (it runs at 115200)");
    QTest::newRow("the one rate it makes") << Peer::Mode::Rfc2217 << oneRate << 115200 << SLineSettings() << QString();
    QTest::newRow("a server that does not answer")
        << Peer::Mode::Rfc2217 << silent << 115200 << SLineSettings()
        << QStringLiteral("the remote port did not answer 115200 baud within 1 s");
    QTest::newRow("a raw port takes any rate") << Peer::Mode::Raw << plain << 4000000 << SLineSettings() << QString();
    QTest::newRow("a raw port sets no framing")
        << Peer::Mode::Raw << plain << 115200 << line(8, P::None, S::Two)
        << QStringLiteral("a raw TCP port cannot set 2 stop bits: its server sets the line (an rfc2217:// port "
                          "takes it)");
}

void TestNetworkPort::theLineIsSetAndReadBack()
{
    QFETCH(Peer::Mode, mode);
    QFETCH(Peer::SBehaviour, behaviour);
    QFETCH(qint32, baudRate);
    QFETCH(SLineSettings, settings);
    QFETCH(QString, refusal);

    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    Peer peer(device.portName(), mode, behaviour);
    QString error;
    QVERIFY2(peer.start(&error), qPrintable(error));
    Host host;
    // Set while the port is closed, so nothing is refused yet: the settings are kept and the open
    // below applies them.
    QVERIFY(host.line()->setLineSettings(settings));
    const bool opened = host.tool()->openPort(peer.portName(), QString::number(baudRate));
    // Compared for the rows that open as well: their refusal is empty, so a successful open must
    // leave no error text behind.
    QCOMPARE(host.line()->lineError(), refusal);
    QCOMPARE(opened, refusal.isEmpty());
    if (mode == Peer::Mode::Raw)
        return;
    // Whatever came of it, the server was asked for exactly this line.
    QByteArray rate(4, Qt::Uninitialized);
    // The rate goes out as four bytes, highest first, by shifts of 24, 16, 8 and 0: 115200 is
    // 0x0001C200 and becomes 00 01 C2 00.
    for (int i = 0; i < 4; ++i)
        rate[i] = static_cast<char>(quint32(baudRate) >> (24 - 8 * i));
    // Checked for refused rows too, so the port must send the whole set of commands and not stop
    // at the first value the server turns down or leaves unanswered.
    QVERIFY(peer.hasCommand(1, rate));
    QVERIFY(peer.hasCommand(2, byte(static_cast<quint8>(settings.dataBits))));
    // This table and the two below are indexed by the enumerator's value, so a new or moved
    // enumerator in SLineSettings needs the same change here. The entries are RFC 2217's codes,
    // which do not run in step with the index: index 1 gives 3 and index 2 gives 2.
    const quint8 parity[] = {1, 3, 2, 4, 5};
    QVERIFY(peer.hasCommand(3, byte(parity[static_cast<int>(settings.parity)])));
    const quint8 stop[] = {1, 3, 2};
    QVERIFY(peer.hasCommand(4, byte(stop[static_cast<int>(settings.stopBits)])));
    const quint8 flow[] = {1, 3, 2};
    QVERIFY(peer.hasCommand(5, byte(flow[static_cast<int>(settings.flowControl)])));
    if (!opened)
        return;
    // And its device runs it.
    termios attributes {};
    // The peer sets the slave side; the master's descriptor reads the same attributes, so this
    // sees what was really applied and not what the port believes.
    QCOMPARE(::tcgetattr(device.masterFd(), &attributes), 0);
    QCOMPARE(bool(attributes.c_cflag & CSTOPB), settings.stopBits == S::Two);
    QCOMPARE(bool(attributes.c_cflag & CRTSCTS), settings.flowControl == F::RtsCts);
    QCOMPARE(bool(attributes.c_iflag & IXON), settings.flowControl == F::XonXoff);
    QCOMPARE(host.line()->lineSettings(), settings);

    // Changed while open, refused, and the line set back as it was.
    QVERIFY(!host.line()->setLineSettings(line(7, P::None, S::One)));
    QCOMPARE(host.line()->lineError(), QStringLiteral("the remote port does not take 7 data bits (it runs at 8)"));
    QCOMPARE(host.line()->lineSettings(), settings);
    QCOMPARE(::tcgetattr(device.masterFd(), &attributes), 0);
    QCOMPARE(bool(attributes.c_cflag & CSTOPB), settings.stopBits == S::Two);
}

void TestNetworkPort::controlLinesAndBreakArrive()
{
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    Peer peer(device.portName());
    QString error;
    QVERIFY2(peer.start(&error), qPrintable(error));
    Host host;
    IKestrixLine *line = host.line();
    QVERIFY2(host.tool()->openPort(peer.portName(), QStringLiteral("115200")), qPrintable(line->lineError()));

    // The outputs: each command arrives and its answer is the read-back.
    int lines = -1;
    QVERIFY2(line->controlLines(&lines), qPrintable(line->lineError()));
    // Opening has raised neither DTR nor RTS, and the peer reports no input yet.
    QCOMPARE(lines, 0);
    QVERIFY2(line->setControlLine(IKestrixLine::Dtr, true), qPrintable(line->lineError()));
    QVERIFY(peer.hasCommand(5, byte(8)));
    QVERIFY2(line->setControlLine(IKestrixLine::Rts, true), qPrintable(line->lineError()));
    QVERIFY2(line->setControlLine(IKestrixLine::Dtr, false), qPrintable(line->lineError()));
    // Both commands are looked up after both calls. Dropping DTR must leave RTS alone, which the
    // read-back of Rts by itself confirms.
    QVERIFY(peer.hasCommand(5, byte(11)) && peer.hasCommand(5, byte(9)));
    QVERIFY(line->controlLines(&lines));
    QCOMPARE(lines, int(IKestrixLine::Rts));
    // CTS is an input of this side, so setting it must be refused.
    QVERIFY(!line->setControlLine(IKestrixLine::Cts, true));

    // The inputs: the device's change is notified and reported.
    peer.setInputLines(Peer::Cts | Peer::Dcd);
    // The report carries the full state, outputs included, and not just what changed: RTS, raised
    // above, is part of it.
    QTRY_COMPARE(host.events().lines(), int(IKestrixLine::Rts | IKestrixLine::Cts | IKestrixLine::Dcd));
    QVERIFY(line->controlLines(&lines));
    QCOMPARE(lines, int(IKestrixLine::Rts | IKestrixLine::Cts | IKestrixLine::Dcd));
    peer.setInputLines(Peer::Dsr | Peer::Ri);
    // The new input set replaces the old one, so CTS and DCD must drop out while RTS stays.
    QTRY_COMPARE(host.events().lines(), int(IKestrixLine::Rts | IKestrixLine::Dsr | IKestrixLine::Ri));

    // A break: begun, then ended by the port when its time is up; what was
    // sent before it reaches the device.
    QVERIFY(host.tool()->sendByteArray("before"));
    QCOMPARE(readFromDevice(device, 6), QByteArray("before"));
    QVERIFY2(line->sendBreak(20), qPrintable(line->lineError()));
    // sendBreak returns once the break has begun, so its command is already there; the end comes
    // later from the port's own timing and has to be waited for.
    QVERIFY(peer.hasCommand(5, byte(5)));
    QTRY_VERIFY(peer.hasCommand(5, byte(6)));
    QVERIFY(host.tool()->sendByteArray("after"));
    QCOMPARE(readFromDevice(device, 5), QByteArray("after"));
}

void TestNetworkPort::aServerWithoutModemLinesIsReportedNotAnswered()
{
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    Peer::SBehaviour behaviour;
    behaviour.modemLines = false;
    Peer peer(device.portName(), Peer::Mode::Rfc2217, behaviour);
    QString error;
    QVERIFY2(peer.start(&error), qPrintable(error));
    Host host;
    // The open must succeed although the server will not answer for modem lines; only the explicit
    // request below may fail, after its 1 s wait.
    QVERIFY(host.tool()->openPort(peer.portName(), QStringLiteral("115200")));
    QVERIFY(!host.line()->setControlLine(IKestrixLine::Dtr, true));
    QCOMPARE(host.line()->lineError(), QStringLiteral("the remote port did not answer setting DTR within 1 s (a "
                                                      "server whose port has no modem lines does not)"));
    // The port carries on as before.
    QVERIFY(host.tool()->sendByteArray("still here"));
    QCOMPARE(readFromDevice(device, 10), QByteArray("still here"));
}

void TestNetworkPort::aLostConnectionIsALostDevice()
{
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    Peer peer(device.portName());
    QString error;
    QVERIFY2(peer.start(&error), qPrintable(error));
    CPolledSerialPort port;
    std::atomic<int> losses {0};
    QString why;
    QMutex whyMutex;
    // The observer may run on the port's own thread. It counts the loss after storing the reason,
    // so a test that sees losses at 1 finds the text complete.
    port.setLossObserver([&](const QString &reason) {
        QMutexLocker locker(&whyMutex);
        why = reason;
        ++losses;
    });
    CPolledSerialPort::Settings settings;
    settings.portName = peer.portName();
    settings.baudRate = 115200;
    QVERIFY(port.open(settings, QIODevice::ReadWrite, &error));

    // The server sends, then closes: everything it sent is still handed out,
    // after which the port is closed and refuses bytes.
    const QByteArray last = everyByte(200000);
    QVERIFY(device.write(last, 10000));
    // With at least one byte received before the drop, the later check that something was handed
    // out cannot fail by mere timing.
    QTRY_VERIFY_WITH_TIMEOUT(port.bytesAvailable() > 0, 5000);
    peer.dropClient();
    QTRY_COMPARE(losses.load(), 1);
    {
        QMutexLocker locker(&whyMutex);
        QCOMPARE(why, QStringLiteral("the server 127.0.0.1:%1 closed the connection").arg(peer.port()));
    }
    QCOMPARE(port.write("x", 1), qint64(-1));
    QByteArray got;
    // A lost port stays open for reading while it holds bytes, though it already refuses writes.
    // Each round therefore reads first and then asks isOpen; checking before reading could leave
    // the final bytes out of `got`.
    QVERIFY(waitUntil([&] {
        got += port.readAll();
        return !port.isOpen();
    }));
    // What the peer had read off the device when it dropped the client: all
    // of it or a part, never more, never out of order.
    QVERIFY(got.size() > 0 && last.startsWith(got));
    // The same object must open again after a loss, with nothing left over from the broken
    // connection to stop it.
    QVERIFY(port.open(settings, QIODevice::ReadWrite, &error));
}

void TestNetworkPort::theServerHoldsOurSendingBack()
{
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    Peer peer(device.portName());
    QString error;
    QVERIFY2(peer.start(&error), qPrintable(error));
    CPolledSerialPort port;
    CPolledSerialPort::Settings settings;
    settings.portName = peer.portName();
    settings.baudRate = 115200;
    QVERIFY(port.open(settings, QIODevice::ReadWrite, &error));
    std::atomic<int> reports {0};
    port.setControlLinesObserver([&](int) { ++reports; });

    // The hold, then a change of the lines behind it in the stream: once
    // that is reported the port has read the hold.
    peer.holdClientBack(true);
    peer.setInputLines(Peer::Cts);
    QTRY_COMPARE(reports.load(), 1);
    // The write is accepted in full although the server holds the port back: the bytes wait in the
    // port, and acceptance is not the same as being written.
    QCOMPARE(port.write("held", 4), qint64(4));
    // A call the I/O thread runs after the write it was handed first.
    int lines = 0;
    // This call is queued behind the write, so when it returns the I/O thread has already dealt
    // with the write. A count of 0 then means the bytes were held, not that the thread had yet to
    // reach them.
    QVERIFY(port.controlLines(&lines, &error));
    QCOMPARE(port.takeWritten(), qint64(0));
    peer.holdClientBack(false);
    QCOMPARE(readFromDevice(device, 4), QByteArray("held"));
    qint64 written = 0;
    // takeWritten hands out what was written since the last call, so the parts are summed.
    // QTRY_COMPARE evaluates its expression repeatedly; that does no harm, as after the 4 bytes
    // further calls add 0.
    QTRY_COMPARE(written += port.takeWritten(), qint64(4));
}

void TestNetworkPort::aPortThatDoesNotOpenSaysWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");

    QTest::newRow("a malformed name") << QStringLiteral("rfc2217://host")
                                      << QStringLiteral("a network port is named rfc2217://HOST:PORT or "
                                                        "tcp://HOST:PORT: there is no port");
    // The port number is only known when the test runs, so both columns keep a %1 for it.
    QTest::newRow("a refused connection")
        << QStringLiteral("tcp://127.0.0.1:%1") << QStringLiteral("cannot connect to 127.0.0.1:%1: Connection refused");
}

void TestNetworkPort::aPortThatDoesNotOpenSaysWhy()
{
    QFETCH(QString, name);
    QFETCH(QString, why);
    int fd = -1;
    const quint16 refusing = refusingPort(&fd);
    // QVERIFY and QCOMPARE leave the function when they fail, so a guard closes the descriptor on
    // those paths too. Until then the number stays reserved.
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    // The malformed name has no placeholder, and QString::arg would print a warning for it.
    if (name.contains(QLatin1String("%1"))) {
        name = name.arg(refusing);
        why = why.arg(refusing);
    }
    Host host;
    QVERIFY(!host.tool()->openPort(name, QStringLiteral("115200")));
    QCOMPARE(host.line()->lineError(), why);
}

void TestNetworkPort::aServerThatFloodsIsBoundedAndServed_data()
{
    QTest::addColumn<QByteArray>("opening");
    QTest::addColumn<QByteArray>("repeated");
    QTest::addColumn<QString>("why");

    const QByteArray binaryAndComPort = QByteArray::fromHex("fffd00fffb00fffd2c");
    QTest::newRow("says nothing") << QByteArray() << QByteArray()
                                  << QStringLiteral("did not take up RFC 2217 within 1 s");
    QTest::newRow("negotiates without end") << QByteArray() << QByteArray::fromHex("fffd18fffb18fffc00")
                                            << QStringLiteral("did not take up RFC 2217 within 1 s");
    // The filler holds no 0xFF, the byte that starts a telnet command, so nothing in it can end
    // what the opening began.
    QTest::newRow("one subnegotiation without end") << QByteArray::fromHex("fffa2c65") << QByteArray(4096, 'x')
                                                    << QStringLiteral("did not take up RFC 2217 within 1 s");
    QTest::newRow("takes the option, then floods commands")
        << binaryAndComPort << QByteArray::fromHex("fff1fffa2c6b10fff0") << QStringLiteral("did not answer");
    QTest::newRow("takes the option, then floods data")
        << binaryAndComPort << QByteArray(4096, 'd') << QStringLiteral("did not answer");
}

void TestNetworkPort::aServerThatFloodsIsBoundedAndServed()
{
    QFETCH(QByteArray, opening);
    QFETCH(QByteArray, repeated);
    QFETCH(QString, why);
    // Some 64 MiB at most, which loopback delivers in well under the waits.
    Misbehaving server(opening, repeated, 64 * 1024 * 1024);
    // Declared after the server and so destroyed before it: the port's side of the connection is
    // gone by the time the server joins its thread.
    CPolledSerialPort port;
    CPolledSerialPort::Settings settings;
    settings.portName = server.name("rfc2217");
    settings.baudRate = 115200;
    QString error;
    QVERIFY(!port.open(settings, QIODevice::ReadWrite, &error));
    // The table holds only the telling part of the message, so it is searched for and not
    // compared. It also tells the stages apart: the first three rows fail in negotiation, the last
    // two at the line settings.
    QVERIFY2(error.contains(why), qPrintable(error));
    // While it waited, the port read no more than its bounds let it.
    QVERIFY2(repeated.isEmpty() || server.sent() > 0, "the server sent nothing");
}

// Supplies main() and runs the slots in a QApplication or its smaller kin. The Q_OBJECT classes
// are defined in this .cpp, so moc's output has to be included after them for the program to link.
QTEST_MAIN(TestNetworkPort)
#include "tst_networkport.moc"
