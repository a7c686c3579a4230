// SPDX-License-Identifier: MIT
#include "crfc2217peer.h"

#include <QMutexLocker>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

enum : quint8 {
    Se = 240,
    Sb = 250,
    Will = 251,
    Wont = 252,
    Do = 253,
    Dont = 254,
    Iac = 255,
    Binary = 0,
    Sga = 3,
    ComPort = 44,
};

// Client commands and the server's answers (code + 100).
enum : quint8 {
    Signature = 0,
    SetBaud = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    Suspend = 8,
    Resume = 9,
    SetLineMask = 10,
    SetModemMask = 11,
    Purge = 12,
};

// What either way may hold before the peer stops reading its source.
constexpr int HeldLimit = 64 * 1024;

// The first argument is the length and the second the fill, so this is one byte of that value,
// zero included.
QByteArray byte(quint8 value)
{
    return QByteArray(1, static_cast<char>(value));
}

// Takes what was written off the front of out, so the rest can be sent by a later call. True when
// all went or the descriptor takes no more for now; false when it failed, and the caller gives it
// up.
bool writeSome(int fd, QByteArray *out)
{
    while (!out->isEmpty()) {
        const ssize_t n = ::write(fd, out->constData(), static_cast<size_t>(out->size()));
        if (n > 0) {
            out->remove(0, static_cast<int>(n));
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    return true;
}

} // namespace

// What the peer knows of one connection. It lives in serveClient() and only the serving thread
// touches it, so it needs no lock, and each new client starts from these defaults.
struct CRfc2217Peer::SClient
{
    int fd = -1;
    int device = -1;
    QByteArray toClient;
    QByteArray toDevice;
    // Kept between calls of decode(), because a read may end in the middle of a command: an Iac at
    // the end of one read and its verb at the start of the next still belong together.
    enum class State { Data, Iac, Verb, SbOption, Sb, SbIac } state = State::Data;
    quint8 verb = 0;
    quint8 sbOption = 0;
    QByteArray sb;
    // What was already offered or agreed to for each option. negotiate() stays silent on a repeat,
    // or the two ends could answer each other's agreements without end.
    bool saidWill[256] = {};
    bool saidDo[256] = {};
    bool comPort = false;
    bool suspendedByClient = false;
    quint8 modemMask = 0xff;
    quint8 outputs = 0; // 1 DTR, 2 RTS
    bool breakOn = false;
};

CRfc2217Peer::CRfc2217Peer(const QString &devicePath, Mode mode)
    : CRfc2217Peer(devicePath, mode, SBehaviour())
{
}

CRfc2217Peer::CRfc2217Peer(const QString &devicePath, Mode mode, SBehaviour behaviour)
    : m_devicePath(devicePath)
    , m_mode(mode)
    , m_behaviour(behaviour)
{
}

CRfc2217Peer::~CRfc2217Peer()
{
    stop();
}

// Listens on the loopback address only. The port is left at 0 in the zeroed address, so the system
// picks a free one and getsockname() tells which. The thread starts last, when the listener and
// the wake pipe it polls both exist. On failure, what was opened stays open until stop().
bool CRfc2217Peer::start(QString *error)
{
    sockaddr_storage storage {};
    socklen_t length = 0;
    if (m_behaviour.ipv6) {
        auto *address = reinterpret_cast<sockaddr_in6 *>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_addr = in6addr_loopback;
        length = sizeof *address;
    } else {
        auto *address = reinterpret_cast<sockaddr_in *>(&storage);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *address;
    }
    auto *address = reinterpret_cast<sockaddr *>(&storage);
    m_listen = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0 || ::bind(m_listen, address, length) != 0 || ::listen(m_listen, 4) != 0
        || ::getsockname(m_listen, address, &length) != 0 || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = QStringLiteral("the peer cannot listen: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_port = ntohs(m_behaviour.ipv6 ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                                    : reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
    m_thread = std::thread([this] { serve(); });
    return true;
}

void CRfc2217Peer::stop()
{
    if (m_thread.joinable()) {
        // Set before the wake: the other way round, the thread could wake, find nothing to stop
        // for and go back to a poll() without a timeout.
        m_stop = true;
        wake();
        m_thread.join();
    }
    // Only after the join, since the thread polls these descriptors; a number closed earlier could
    // be reused for something else while it still does.
    for (int *fd : {&m_listen, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

QString CRfc2217Peer::portName() const
{
    return QStringLiteral("%1://%2:%3")
        .arg(m_mode == Mode::Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"),
             m_behaviour.ipv6 ? QStringLiteral("[::1]") : QStringLiteral("127.0.0.1"))
        .arg(m_port);
}

QVector<CRfc2217Peer::SCommand> CRfc2217Peer::commands() const
{
    QMutexLocker locker(&m_mutex);
    return m_commands;
}

// The value is what followed the code byte, with doubled Iac bytes already undone. A client asking
// for 115200 baud is found as code 1 with the bytes 00 01 C2 00.
bool CRfc2217Peer::hasCommand(quint8 code, const QByteArray &value) const
{
    QMutexLocker locker(&m_mutex);
    return m_commands.contains(SCommand {code, value});
}

void CRfc2217Peer::setInputLines(quint8 lines)
{
    {
        QMutexLocker locker(&m_mutex);
        // Only the upper four bits are line levels; the lower four are the changes, which
        // notifyLines() works out. 0x35 is kept as 0x30.
        m_inputLines = lines & 0xf0;
        m_inputLinesChanged = true;
    }
    wake();
}

void CRfc2217Peer::holdClientBack(bool on)
{
    {
        QMutexLocker locker(&m_mutex);
        // 1 asks for a suspend, 0 for a resume, and -1, set once runOrder() has taken it, for
        // nothing. Two calls before the thread looks leave only the later one.
        m_holdOrder = on ? 1 : 0;
    }
    wake();
}

void CRfc2217Peer::sendRaw(const QByteArray &wire)
{
    {
        QMutexLocker locker(&m_mutex);
        // Added to what still waits, so several calls before the thread looks go out in order. The
        // bytes are sent as they are: an Iac among them is not doubled.
        m_rawOrder += wire;
    }
    wake();
}

void CRfc2217Peer::dropClient()
{
    {
        QMutexLocker locker(&m_mutex);
        m_dropOrder = true;
    }
    wake();
}

// Gets the serving thread out of poll(). The orders must be stored before, since the byte carries
// none of them. The result of the write is ignored: when the pipe is full, it is readable already
// and the thread will wake anyway.
void CRfc2217Peer::wake()
{
    if (m_wake[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
    }
}

void CRfc2217Peer::record(quint8 code, const QByteArray &value)
{
    QMutexLocker locker(&m_mutex);
    m_commands.append(SCommand {code, value});
}

// Serves one client at a time: serveClient() returns only when that client is done, and others
// wait in the listen queue meanwhile.
void CRfc2217Peer::serve()
{
    while (!m_stop) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents) {
            char drain[64];
            // Emptied whole, or the bytes left would make the next poll() return at once. Several
            // wakes thus count as one, which is enough because the orders themselves are kept
            // under m_mutex.
            while (::read(m_wake[0], drain, sizeof drain) > 0) { }
            QMutexLocker locker(&m_mutex);
            m_dropOrder = false; // no client to drop
        }
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                ++m_clients;
                m_connected = true;
                serveClient(fd);
                m_connected = false;
                ::close(fd);
            }
        }
    }
}

// Carries bytes between one client and the device until the client leaves, is dropped or stop() is
// called. Each direction has its own buffer, filled by reads and emptied as far as the other end
// takes it, so a slow end holds up only its own direction.
void CRfc2217Peer::serveClient(int fd)
{
    SClient client;
    client.fd = fd;
    client.device = ::open(m_devicePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (client.device >= 0) {
        termios attributes {};
        if (::tcgetattr(client.device, &attributes) == 0) {
            ::cfmakeraw(&attributes);
            ::tcsetattr(client.device, TCSANOW, &attributes);
        }
    }
    if (m_mode == Mode::Rfc2217) {
        // The peer opens the negotiation for both options, in both directions. Noting them as said
        // beforehand makes the client's agreement end the exchange instead of drawing another
        // reply.
        for (const quint8 option : {Binary, Sga}) {
            client.saidDo[option] = client.saidWill[option] = true;
            client.toClient += byte(Iac) + byte(Do) + byte(option) + byte(Iac) + byte(Will) + byte(option);
        }
    }
    for (;;) {
        if (m_stop)
            break;
        // Not reading passes the pressure back to the sender. The limit is looked at before a
        // read, so a buffer can go beyond it by one read: 16 KiB, or twice that towards the client
        // if every byte is an Iac to be doubled.
        const bool readClient = client.toDevice.size() < HeldLimit;
        const bool readDevice = client.device >= 0 && client.toClient.size() < HeldLimit && !client.suspendedByClient;
        pollfd fds[3] = {
            {fd, static_cast<short>((readClient ? POLLIN : 0) | (client.toClient.isEmpty() ? 0 : POLLOUT)), 0},
            {client.device, static_cast<short>((readDevice ? POLLIN : 0) | (client.toDevice.isEmpty() ? 0 : POLLOUT)),
             0},
            {m_wake[0], POLLIN, 0},
        };
        if (::poll(fds, 3, -1) < 0 && errno != EINTR)
            break;
        if (fds[2].revents) {
            char drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) { }
            if (!runOrder(client))
                break;
        }
        // POLLHUP and POLLERR are reported even when POLLIN was not asked for, so a lost client is
        // noticed while its reading is held back.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char bytes[16384];
            const ssize_t n = ::read(fd, bytes, sizeof bytes);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
            if (n > 0) {
                if (m_mode == Mode::Raw)
                    client.toDevice.append(bytes, static_cast<int>(n));
                else
                    decode(client, bytes, static_cast<int>(n));
            }
        }
        if (fds[1].revents & POLLIN) {
            char bytes[16384];
            const ssize_t n = ::read(client.device, bytes, sizeof bytes);
            for (ssize_t i = 0; i < n; ++i) {
                client.toClient.append(bytes[i]);
                // Iac in the data is sent twice, so that the client does not take it for the start
                // of a command. In raw mode the bytes pass unchanged.
                if (m_mode == Mode::Rfc2217 && static_cast<quint8>(bytes[i]) == Iac)
                    client.toClient.append(bytes[i]);
            }
        }
        // Tried in every round, without waiting for POLLOUT: what was just read usually goes on at
        // once, and what is left makes the next poll() ask for room. m_toDevice counts only what
        // the device took.
        if (client.device >= 0 && !client.toDevice.isEmpty()) {
            const int before = client.toDevice.size();
            writeSome(client.device, &client.toDevice);
            m_toDevice += before - client.toDevice.size();
        }
        if (!writeSome(fd, &client.toClient))
            break;
    }
    // What the client sent before it left still goes to the device, for as
    // long as the device keeps taking it.
    while (client.device >= 0 && !client.toDevice.isEmpty() && !m_stop) {
        pollfd writable {client.device, POLLOUT, 0};
        // The two seconds are for each wait, not for the whole rest: a slow device that keeps
        // taking bytes is served to the end.
        if (::poll(&writable, 1, 2000) <= 0)
            break;
        const int before = client.toDevice.size();
        writeSome(client.device, &client.toDevice);
        m_toDevice += before - client.toDevice.size();
    }
    if (client.device >= 0)
        ::close(client.device);
}

// Takes all orders at once under the lock and carries them out after it is released, because
// notifyLines() locks m_mutex itself. False means that the connection is to end.
bool CRfc2217Peer::runOrder(SClient &client)
{
    quint8 lines = 0;
    bool linesChanged = false;
    int hold = -1;
    QByteArray raw;
    bool drop = false;
    {
        QMutexLocker locker(&m_mutex);
        lines = m_inputLines;
        linesChanged = m_inputLinesChanged;
        m_inputLinesChanged = false;
        hold = m_holdOrder;
        m_holdOrder = -1;
        raw.swap(m_rawOrder);
        drop = m_dropOrder;
        m_dropOrder = false;
    }
    if (linesChanged && client.comPort)
        notifyLines(client, lines);
    // Without the COM port option agreed, the order is taken but nothing is sent. Suspend goes out
    // as 108 and Resume as 109.
    if (hold >= 0 && client.comPort)
        answer(client, hold ? Suspend : Resume, QByteArray());
    client.toClient += raw;
    if (drop) {
        // What was sent goes first, then the connection ends.
        ::fcntl(client.fd, F_SETFL, ::fcntl(client.fd, F_GETFL) & ~O_NONBLOCK);
        writeSome(client.fd, &client.toClient);
        return false;
    }
    return true;
}

// Takes the telnet stream apart byte by byte. FF FF becomes one data byte FF for the device; FF FA
// 2C 01 00 01 C2 00 FF F0 goes to command() as 01 00 01 C2 00, and nothing of it reaches the
// device.
void CRfc2217Peer::decode(SClient &client, const char *bytes, int size)
{
    for (int i = 0; i < size; ++i) {
        const quint8 c = static_cast<quint8>(bytes[i]);
        switch (client.state) {
        case SClient::State::Data:
            if (c == Iac)
                client.state = SClient::State::Iac;
            else
                client.toDevice.append(static_cast<char>(c));
            break;
        case SClient::State::Iac:
            if (c == Iac) {
                client.toDevice.append(static_cast<char>(c));
                client.state = SClient::State::Data;
            } else if (c == Sb) {
                client.state = SClient::State::SbOption;
            } else if (c >= Will && c <= Dont) {
                client.verb = c;
                client.state = SClient::State::Verb;
            } else {
                // A command of two bytes without an option: dropped, and the data goes on after
                // it.
                client.state = SClient::State::Data;
            }
            break;
        case SClient::State::Verb:
            negotiate(client, client.verb, c);
            client.state = SClient::State::Data;
            break;
        case SClient::State::SbOption:
            client.sbOption = c;
            client.sb.clear();
            client.state = SClient::State::Sb;
            break;
        case SClient::State::Sb:
            // At most 64 bytes are kept. The rest of a longer block is skipped but still followed
            // to its end, so that it is not taken for data.
            if (c == Iac)
                client.state = SClient::State::SbIac;
            else if (client.sb.size() < 64)
                client.sb.append(static_cast<char>(c));
            break;
        case SClient::State::SbIac:
            if (c == Se) {
                // Blocks of other options, and COM port commands sent before that option was
                // agreed, are read past without an answer.
                if (client.sbOption == ComPort && client.comPort)
                    command(client, client.sb);
                client.state = SClient::State::Data;
            } else {
                // A doubled Iac inside the block stands for one value byte. After any other byte
                // the block simply goes on.
                if (c == Iac && client.sb.size() < 64)
                    client.sb.append(static_cast<char>(c));
                client.state = SClient::State::Sb;
            }
            break;
        }
    }
}

// Agreement is said once for each option and direction, a refusal every time it is asked. Wont and
// Dont change nothing and get no reply.
void CRfc2217Peer::negotiate(SClient &client, quint8 verb, quint8 option)
{
    const auto say = [&client](quint8 v, quint8 o) { client.toClient += byte(Iac) + byte(v) + byte(o); };
    switch (verb) {
    case Will:
        if (option == ComPort && m_behaviour.refuseComPort) {
            say(Dont, option);
        } else if (option == Binary || option == Sga || option == ComPort) {
            if (!client.saidDo[option])
                say(Do, option);
            client.saidDo[option] = true;
            // Only the first time, and after the Do has been queued, so the client reads the
            // agreement before the first line state. Against a previous state of 0, each line that
            // is up counts as changed.
            if (option == ComPort && !client.comPort) {
                client.comPort = true;
                notifyLines(client, 0);
            }
        } else {
            say(Dont, option);
        }
        break;
    case Do:
        if (option == Binary || option == Sga) {
            if (!client.saidWill[option])
                say(Will, option);
            client.saidWill[option] = true;
        } else {
            // ComPort ends up here too: the client is the one to offer it with Will, and the peer
            // does not take that side.
            say(Wont, option);
        }
        break;
    default:
        break;
    }
}

// Frames one answer: the code is sent plus 100, so SetBaud (1) is answered as 101. An Iac in the
// value is doubled, or it would end the block early: the rate 65280 is 00 00 FF 00 and goes out as
// 00 00 FF FF 00.
void CRfc2217Peer::answer(SClient &client, quint8 code, const QByteArray &value)
{
    client.toClient += byte(Iac) + byte(Sb) + byte(ComPort) + byte(code + 100);
    for (const char c : value) {
        client.toClient.append(c);
        if (static_cast<quint8>(c) == Iac)
            client.toClient.append(c);
    }
    client.toClient += byte(Iac) + byte(Se);
}

// Sends the levels in the upper four bits and the changes against previous in the lower four. With
// previous 0 and only CTS up, that is the CTS bit and 0x01. RI sets its change bit only when it
// falls, so not in a first report, where it can only have risen.
void CRfc2217Peer::notifyLines(SClient &client, quint8 previous)
{
    quint8 lines = 0;
    {
        QMutexLocker locker(&m_mutex);
        lines = m_inputLines;
    }
    // The deltas: CTS, DSR and DCD changed; RI's trailing edge.
    const quint8 changed = lines ^ previous;
    quint8 state = lines;
    state |= (changed & Cts) ? 0x01 : 0;
    state |= (changed & Dsr) ? 0x02 : 0;
    state |= ((changed & Ri) && !(lines & Ri)) ? 0x04 : 0;
    state |= (changed & Dcd) ? 0x08 : 0;
    // The mask covers levels and changes alike. The state is sent even when nothing of it is left.
    answer(client, 7, byte(state & client.modemMask));
}

// Carries out one COM port command, its code first and its value after. Each is recorded before it
// is looked at, so commands() also shows those that are unknown, malformed or left unanswered.
void CRfc2217Peer::command(SClient &client, const QByteArray &payload)
{
    if (payload.isEmpty())
        return;
    const quint8 code = static_cast<quint8>(payload[0]);
    const QByteArray value = payload.mid(1);
    record(code, value);
    // An empty value reads as 0, which for the line settings is the question for the present one:
    // nothing is set and the answer tells what holds.
    const quint8 first = value.isEmpty() ? 0 : static_cast<quint8>(value[0]);
    termios attributes {};
    const bool haveAttributes = client.device >= 0 && ::tcgetattr(client.device, &attributes) == 0;
    // Sets the device's attributes and reads them back.
    const auto setAttributes = [&] {
        // Read back because tcsetattr() succeeds when it could make any of the changes. If a
        // driver stays at 8 bits when asked for 7, the client is told 8. Without a device nothing
        // is applied, and the answer comes from the values in attributes.
        if (haveAttributes) {
            ::tcsetattr(client.device, TCSANOW, &attributes);
            ::tcgetattr(client.device, &attributes);
        }
    };
    const bool answerLine = m_behaviour.answerLine;
    switch (code) {
    case Signature:
        answer(client, code, QByteArrayLiteral("kestrix test peer"));
        break;
    case SetBaud:
        // The rate is four bytes, highest first: 00 01 C2 00 is 115200. It is answered but not set
        // on the device. With onlyRate 9600, every request is answered with 00 00 25 80.
        if (value.size() == 4 && answerLine) {
            quint32 rate = 0;
            for (const char c : value)
                rate = (rate << 8) | static_cast<quint8>(c);
            if (m_behaviour.onlyRate > 0)
                rate = static_cast<quint32>(m_behaviour.onlyRate);
            QByteArray answered(4, Qt::Uninitialized);
            for (int i = 0; i < 4; ++i)
                answered[i] = static_cast<char>(rate >> (24 - 8 * i));
            answer(client, code, answered);
        }
        break;
    case SetDataSize:
        if (!answerLine)
            break;
        if (first >= 5 && first <= 8) {
            attributes.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
            attributes.c_cflag |= first == 5 ? CS5 : first == 6 ? CS6 : first == 7 ? CS7 : CS8;
            setAttributes();
        }
        switch (attributes.c_cflag & CSIZE) {
        case CS5:
            answer(client, code, byte(5));
            break;
        case CS6:
            answer(client, code, byte(6));
            break;
        case CS7:
            answer(client, code, byte(7));
            break;
        default:
            answer(client, code, byte(8));
            break;
        }
        break;
    case SetParity:
        if (!answerLine)
            break;
        if (first == 1 || first == 2 || first == 3) {
            // Both bits are cleared first, so that going from odd to even leaves no PARODD behind.
            // 1 is none, 2 odd and 3 even.
            attributes.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
            if (first == 2)
                attributes.c_cflag |= PARENB | PARODD;
            else if (first == 3)
                attributes.c_cflag |= PARENB;
            setAttributes();
        }
        answer(client, code, byte(!(attributes.c_cflag & PARENB) ? 1 : (attributes.c_cflag & PARODD) ? 2 : 3));
        break;
    case SetStopSize:
        if (!answerLine)
            break;
        if (first == 1 || first == 2) {
            if (first == 2)
                attributes.c_cflag |= CSTOPB;
            else
                attributes.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
            setAttributes();
        }
        answer(client, code, byte((attributes.c_cflag & CSTOPB) ? 2 : 1));
        break;
    case SetControl:
        // One command carries four settings, told apart by the value: 0 to 3 flow control, 4 to 6
        // break, 7 to 9 DTR and 10 to 12 RTS. The lowest of each group asks for the present state.
        switch (first) {
        case 0:
        case 1:
        case 2:
        case 3:
            if (!answerLine)
                break;
            if (first != 0) {
                // The old flow control goes first, since the kinds exclude each other here: 1
                // leaves none, 2 sets XON/XOFF and 3 RTS/CTS.
                attributes.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
                attributes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
                if (first == 2)
                    attributes.c_iflag |= IXON | IXOFF;
                if (first == 3)
                    attributes.c_cflag |= CRTSCTS;
                setAttributes();
            }
            answer(client, code, byte((attributes.c_cflag & CRTSCTS) ? 3 : (attributes.c_iflag & IXON) ? 2 : 1));
            break;
        case 5:
        case 6:
            // The break is only remembered, for the question with value 4; the device sees nothing
            // of it.
            client.breakOn = first == 5;
            answer(client, code, byte(first));
            break;
        case 4:
            answer(client, code, byte(client.breakOn ? 5 : 6));
            break;
        case 8:
        case 9:
        case 11:
        case 12:
            if (!m_behaviour.modemLines)
                break;
            {
                // 8 and 9 switch DTR, kept in bit 1; 11 and 12 switch RTS, kept in bit 2. With DTR
                // on, value 11 takes outputs from 1 to 3.
                const quint8 bit = first <= 9 ? 1 : 2;
                const bool on = first == 8 || first == 11;
                client.outputs = on ? (client.outputs | bit) : (client.outputs & ~bit);
                answer(client, code, byte(first));
            }
            break;
        case 7:
            if (m_behaviour.modemLines)
                answer(client, code, byte((client.outputs & 1) ? 8 : 9));
            break;
        case 10:
            if (m_behaviour.modemLines)
                answer(client, code, byte((client.outputs & 2) ? 11 : 12));
            break;
        default:
            break;
        }
        break;
    case Suspend:
        // Stops the reading of the device, not the sending: what is already in toClient still goes
        // out. Neither Suspend nor Resume is answered.
        client.suspendedByClient = true;
        break;
    case Resume:
        client.suspendedByClient = false;
        break;
    case SetLineMask:
        // Confirmed but not kept: the peer sends no line state reports that it could apply to.
        answer(client, code, byte(first));
        break;
    case SetModemMask:
        client.modemMask = first;
        answer(client, code, byte(first));
        break;
    case Purge:
        if (client.device >= 0)
            ::tcflush(client.device, first == 1 ? TCIFLUSH : first == 2 ? TCOFLUSH : TCIOFLUSH);
        // The bytes held here have not reached the driver yet, so tcflush() cannot drop them;
        // without this they would be written after the purge.
        if (first == 2 || first == 3)
            client.toDevice.clear();
        answer(client, code, byte(first));
        break;
    default:
        break;
    }
}
