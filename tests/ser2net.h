// SPDX-License-Identifier: MIT
#ifndef TESTS_SER2NET_H
#define TESTS_SER2NET_H

// The real ser2net (Debian's; KESTRIX_SER2NET is its path), started by a test
// with a configuration of its own: one connection on a free loopback port,
// raw (its tcp accepter) or RFC 2217 (telnet(rfc2217)), serving a device
// such as a pseudo-terminal's slave side. It opens the device when a client
// connects, and serves one client at a time.
#include "waituntil.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class Ser2net
{
public:
    enum class Accepter { Raw, Rfc2217 };
    static constexpr int Deadline = 10000; // ms, to start or stop

    Ser2net(const QString &device, Accepter accepter)
        : m_device(device)
        , m_accepter(accepter)
    {
    }
    ~Ser2net() { kill(); }

    // Starts it, on the port of the last start when there was one. False
    // with why.
    bool start(QString *error)
    {
        const bool fixedPort = m_port != 0;
        for (int attempt = 0; attempt < (fixedPort ? 20 : 5); ++attempt) {
            if (!fixedPort)
                m_port = freePort();
            if (!writeConfig(error))
                return false;
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(QStringLiteral(KESTRIX_SER2NET), {"-n", "-d", "-c", m_dir.filePath("ser2net.yaml")});
            if (waitUntil([this] { return isListening() || m_process.state() == QProcess::NotRunning; }, Deadline)
                && isListening())
                return true;
            kill();
            // A port of the last run may still be held a moment by the
            // system: the same one is asked for again.
            waitUntil([] { return false; }, 100);
        }
        *error = QStringLiteral("ser2net did not start: %1").arg(QString::fromUtf8(m_process.readAll()));
        return false;
    }

    // SIGKILL: the server vanishes, its connections closed by the system.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(Deadline);
    }

    quint16 port() const { return m_port; }
    QString portName() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(m_accepter == Accepter::Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"))
            .arg(m_port);
    }

private:
    static quint16 freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        quint16 port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    // Whether the port is listening, as the kernel's table says: connecting
    // to find out would open the device and hold the server's one client.
    bool isListening() const
    {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray local =
            QByteArray("0100007F:") + QByteArray::number(m_port, 16).toUpper().rightJustified(4, '0');
        for (const QByteArray &row : table.readAll().split('\n')) {
            const QList<QByteArray> fields = row.simplified().split(' ');
            if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
                return true;
        }
        return false;
    }

    bool writeConfig(QString *error)
    {
        const QString accepter =
            m_accepter == Accepter::Rfc2217 ? QStringLiteral("telnet(rfc2217),tcp") : QStringLiteral("tcp");
        const QString config = QStringLiteral("connection: &kestrix\n"
                                              "  accepter: %1,127.0.0.1,%2\n"
                                              "  connector: serialdev,%3,115200n81,local\n")
                                   .arg(accepter)
                                   .arg(m_port)
                                   .arg(m_device);
        QFile file(m_dir.filePath(QStringLiteral("ser2net.yaml")));
        if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
            *error = QStringLiteral("cannot write ser2net's configuration");
            return false;
        }
        return true;
    }

    const QString m_device;
    const Accepter m_accepter;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QProcess m_process;
};

#endif // TESTS_SER2NET_H
