// SPDX-License-Identifier: MIT
#ifndef CSER2NETSERVER_H
#define CSER2NETSERVER_H

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

// The real ser2net (Debian's), started with a configuration of our own: one
// connection per device, each on a free port of 127.0.0.1, raw (its tcp
// accepter) or RFC 2217 (telnet(rfc2217)), serving a device such as a
// pseudo-terminal's slave side at 115200n81 until a client sets it. ser2net
// opens a device when a client connects and serves one client at a time.
// For the tests and benchmarks of network ports.
//
// One thread uses it. POSIX only.
class CSer2netServer
{
public:
    enum class Accepter { Raw, Rfc2217 };
    struct SConnection
    {
        QString device;
        Accepter accepter = Accepter::Raw;
        // ser2net's buffers each way (dev-to-net-bufsize, net-to-dev-bufsize);
        // 0 leaves its default of 64 bytes, which holds it to about 20 MB/s
        // on this kind of machine where 64 KiB moves over 100 MB/s.
        int bufferSize = 0;
        // ser2net's chardelay: before it sends what came from the device it
        // waits a few characters' time (1 to 20 ms) for more; off sends at once.
        bool charDelay = true;
    };
    static constexpr int DeadlineMs = 10000; // to start or stop

    CSer2netServer(const QString &device, Accepter accepter, int bufferSize = 0, bool charDelay = true);
    explicit CSer2netServer(const QVector<SConnection> &connections);
    ~CSer2netServer();

    CSer2netServer(const CSer2netServer &) = delete;
    CSer2netServer &operator=(const CSer2netServer &) = delete;

    // Where ser2net is: empty when it is not installed.
    static QString program();

    // Starts it, on the ports of the last start when there was one, once
    // every port listens. False with why.
    bool start(QString *error);
    // SIGKILL: the server vanishes, its connections closed by the system.
    void kill();
    // Its CPU time so far, user and system, in seconds; -1 when unknown.
    double cpuSeconds() const;

    quint16 port(int connection = 0) const { return m_ports.value(connection); }
    // rfc2217://127.0.0.1:PORT or tcp://127.0.0.1:PORT.
    QString portName(int connection = 0) const;

private:
    bool writeConfig(QString *error);
    bool allListening() const;

    const QVector<SConnection> m_connections;
    QVector<quint16> m_ports;
    QTemporaryDir m_dir;
    QProcess m_process;
};

#endif // CSER2NETSERVER_H
