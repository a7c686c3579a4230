// SPDX-License-Identifier: MIT
#include "cser2netserver.h"

#include "waituntil.h"

#include <QFile>
#include <QSet>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Free ports, all bound at once so that none is given twice.
QVector<quint16> freePorts(int count)
{
    QVector<quint16> ports;
    QVector<int> held;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        quint16 port = 0;
        // sin_port is still 0 here, so bind() lets the kernel choose a port and getsockname()
        // reads its choice back into the same address. When a call fails, the entry stays 0 and
        // the list keeps its length.
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port = ntohs(address.sin_port);
        held.append(fd);
        ports.append(port);
    }
    // Closed only once the whole list is chosen, and before the ports are used: ser2net has to
    // bind them itself.
    for (const int fd : held) {
        if (fd >= 0)
            ::close(fd);
    }
    return ports;
}

} // namespace

CSer2netServer::CSer2netServer(const QString &device, Accepter accepter, int bufferSize, bool charDelay)
    : CSer2netServer(QVector<SConnection> {{device, accepter, bufferSize, charDelay}})
{
}

CSer2netServer::CSer2netServer(const QVector<SConnection> &connections)
    : m_connections(connections)
{
    // So that the error text start() builds from readAll() has what ser2net wrote to stderr as
    // well as to stdout.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

CSer2netServer::~CSer2netServer()
{
    kill();
}

QString CSer2netServer::program()
{
    // Given a list of directories, findExecutable() searches those alone and not PATH, which often
    // leaves out the sbin ones for an ordinary user.
    return QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                                           QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")});
}

bool CSer2netServer::start(QString *error)
{
    const QString ser2net = program();
    if (ser2net.isEmpty()) {
        *error = QStringLiteral("ser2net is not installed (Debian: ser2net)");
        return false;
    }
    // Ports kept from an earlier start are used again, so that names from portName() stay good
    // over a kill() and a restart. Otherwise each attempt draws new ones.
    const bool fixedPorts = !m_ports.isEmpty();
    for (int attempt = 0; attempt < (fixedPorts ? 20 : 5); ++attempt) {
        if (!fixedPorts)
            m_ports = freePorts(m_connections.size());
        if (!writeConfig(error))
            return false;
        // With -n ser2net does not detach, so m_process stays the server itself, which kill(),
        // cpuSeconds() and the state check below rely on.
        m_process.start(ser2net, {"-n", "-d", "-c", m_dir.filePath(QStringLiteral("ser2net.yaml"))});
        // An early exit ends the wait too; the second allListening() tells it from success.
        if (waitUntil([this] { return allListening() || m_process.state() == QProcess::NotRunning; }, DeadlineMs)
            && allListening())
            return true;
        // QProcess refuses to start while its process still runs, so this attempt's must be gone
        // before the next.
        kill();
        // A port of the last run may still be held a moment by the system:
        // the same ones are asked for again.
        waitUntil([] { return false; }, 100);
    }
    *error = QStringLiteral("ser2net did not start: %1").arg(QString::fromUtf8(m_process.readAll()));
    return false;
}

void CSer2netServer::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(DeadlineMs);
}

double CSer2netServer::cpuSeconds() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
    if (m_process.state() == QProcess::NotRunning || !stat.open(QIODevice::ReadOnly))
        return -1;
    // After the name in parentheses: utime and stime are fields 14 and 15.
    const QByteArray text = stat.readAll();
    // The name may hold spaces and parentheses itself, so the split begins after the last one.
    // Skipping ") " makes fields[0] the third field, the state, and so field 14 is fields[11].
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    // Both are in clock ticks: 250 and 50 at 100 ticks a second give 3.0.
    return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(ticks);
}

QString CSer2netServer::portName(int connection) const
{
    // value() gives a default SConnection for an index out of range, so that the name is then tcp
    // with port 0.
    const bool rfc2217 = m_connections.value(connection).accepter == Accepter::Rfc2217;
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"))
        .arg(port(connection));
}

bool CSer2netServer::allListening() const
{
    // As the kernel's table says: connecting to find out would open the
    // device and hold the server's one client.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    QSet<QByteArray> listening;
    for (const QByteArray &row : table.readAll().split('\n')) {
        const QList<QByteArray> fields = row.simplified().split(' ');
        // Column 3 is the socket's state, 0A being LISTEN, and column 1 its local address. The
        // heading and the empty last row do not match.
        if (fields.size() > 3 && fields[3] == "0A")
            listening.insert(fields[1]);
    }
    for (const quint16 port : m_ports) {
        const QByteArray local =
            QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        if (!listening.contains(local))
            return false;
    }
    return true;
}

bool CSer2netServer::writeConfig(QString *error)
{
    QString config;
    for (int i = 0; i < m_connections.size(); ++i) {
        const QString accepter = m_connections[i].accepter == Accepter::Rfc2217 ? QStringLiteral("telnet(rfc2217),tcp")
                                                                                : QStringLiteral("tcp");
        // Needs one entry of m_ports per connection. The device is filled in last, so that a % in
        // its path is not taken for a place marker.
        config += QStringLiteral("connection: &kestrix%1\n"
                                 "  accepter: %2,127.0.0.1,%3\n"
                                 "  connector: serialdev,%4,115200n81,local\n")
                      .arg(i)
                      .arg(accepter)
                      .arg(m_ports[i])
                      .arg(m_connections[i].device);
        QString options;
        if (m_connections[i].bufferSize > 0)
            options += QStringLiteral("    dev-to-net-bufsize: %1\n"
                                      "    net-to-dev-bufsize: %1\n")
                           .arg(m_connections[i].bufferSize);
        if (!m_connections[i].charDelay)
            options += QStringLiteral("    chardelay: false\n");
        // The key is written only when something goes under it.
        if (!options.isEmpty())
            config += QStringLiteral("  options:\n") + options;
    }
    // Opening with WriteOnly empties the file of an earlier attempt, and leaving the function
    // closes it, so that ser2net finds it complete.
    QFile file(m_dir.filePath(QStringLiteral("ser2net.yaml")));
    if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write ser2net's configuration");
        return false;
    }
    return true;
}
