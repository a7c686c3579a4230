// SPDX-License-Identifier: MIT
#include "cptydevice.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Held at 0, because poll() takes a negative timeout as "wait forever". With timeoutMs 100 and 130
// ms gone, the result is 0, not -30.
int remainingMs(const QElapsedTimer &timer, int timeoutMs)
{
    return static_cast<int>(qMax<qint64>(0, timeoutMs - timer.elapsed()));
}

} // namespace

CPtyDevice::CPtyDevice()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0) {
        m_error = systemError("posix_openpt");
        return;
    }
    // Kept out of child processes: a host started from the same process
    // would otherwise hold the line open, and unplug() could not end it.
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    const char *slaveName = nullptr;
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 || !(slaveName = ::ptsname(m_master))) {
        // Taken before unplug(), whose close() calls may overwrite errno.
        m_error = systemError("grantpt/unlockpt/ptsname");
        unplug();
        return;
    }
    m_portName = QString::fromLocal8Bit(slaveName);
    // While this descriptor is open, the host closing its own does not hang up the line, so reads
    // on the master go on waiting rather than fail.
    m_slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slave < 0) {
        m_error = systemError("open slave");
        unplug();
        return;
    }
    termios tio {};
    if (::tcgetattr(m_slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }
}

CPtyDevice::~CPtyDevice()
{
    unplug();
}

bool CPtyDevice::write(const QByteArray &bytes, int timeoutMs)
{
    return writeSome(bytes, timeoutMs) == bytes.size();
}

// Tries at least once, even with timeoutMs 0, and stops early when the line fails. A result below
// bytes.size() therefore means either that time ran out or that the line is gone.
qint64 CPtyDevice::writeSome(const QByteArray &bytes, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    qint64 done = 0;
    while (done < bytes.size() && m_master >= 0) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        const int wait = remainingMs(timer, timeoutMs);
        if (wait == 0)
            break;
        // The result of poll() is not needed: after a wake, a signal or 50 ms the loop tries the
        // write again and looks at the time left.
        pollfd pfd {m_master, POLLOUT, 0};
        ::poll(&pfd, 1, qMin(wait, 50));
    }
    return done;
}

void CPtyDevice::discardUnread()
{
    if (m_slave >= 0)
        ::tcflush(m_slave, TCIFLUSH);
}

QByteArray CPtyDevice::read(int timeoutMs)
{
    return readWithinUs(static_cast<qint64>(timeoutMs) * 1000);
}

// Waits only for the first byte, then takes all that is there. A timeout, a signal and a closed
// line all give an empty array.
QByteArray CPtyDevice::readWithinUs(qint64 timeoutUs)
{
    QByteArray bytes;
    if (m_master < 0)
        return bytes;
    pollfd pfd {m_master, POLLIN, 0};
    timeoutUs = qMax<qint64>(0, timeoutUs);
    // Split because tv_nsec must stay below one second: 1500000 us becomes 1 s and 500000000 ns.
    const timespec timeout {static_cast<time_t>(timeoutUs / 1000000), static_cast<long>(timeoutUs % 1000000 * 1000)};
    if (::ppoll(&pfd, 1, &timeout, nullptr) <= 0)
        return bytes;
    char chunk[65536];
    // Ends when read() finds the line empty, which it reports at once only because the master was
    // opened with O_NONBLOCK.
    for (;;) {
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n <= 0)
            break;
        bytes.append(chunk, static_cast<int>(n));
    }
    return bytes;
}

QByteArray CPtyDevice::readExactly(int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray bytes;
    while (bytes.size() < count && m_master >= 0) {
        const int wait = remainingMs(timer, timeoutMs);
        if (wait == 0)
            break;
        pollfd pfd {m_master, POLLIN, 0};
        if (::poll(&pfd, 1, wait) <= 0)
            continue;
        char chunk[65536];
        // Asks for no more than is missing, so that bytes beyond count stay in the line for the
        // next read.
        const ssize_t n = ::read(m_master, chunk, static_cast<size_t>(qMin<int>(count - bytes.size(), sizeof chunk)));
        if (n > 0)
            bytes.append(chunk, static_cast<int>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return bytes;
}

// May be called again, as the destructor does: the descriptors become -1, which the other methods
// take as no line.
void CPtyDevice::unplug()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = -1;
    m_master = -1;
}
