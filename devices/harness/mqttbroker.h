// SPDX-License-Identifier: MIT
#ifndef HARNESS_MQTTBROKER_H
#define HARNESS_MQTTBROKER_H

// A real Mosquitto broker of a test's or a benchmark's own: on a free
// loopback port, with a configuration file, its data and, when asked,
// passwords and certificates in a temporary folder. KESTRIX_MOSQUITTO,
// KESTRIX_MOSQUITTO_PASSWD and KESTRIX_OPENSSL are the programs' paths.
// POSIX.
#include "waituntil.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

class MqttBroker
{
public:
    struct Options
    {
        QString user; // with a password: anonymous clients are refused
        QString password;
        bool tls = false; // a certificate for 127.0.0.1 signed by caFile()
        bool persistent = false; // keeps sessions and retained messages over a restart
    };

    static constexpr int Deadline = 10000; // ms, to start or stop

    MqttBroker()
        : MqttBroker(Options {})
    {
    }
    explicit MqttBroker(const Options &options)
        : m_options(options)
    {
    }
    ~MqttBroker()
    {
        if (m_paused)
            resume();
        stop();
    }

    // Starts it, on the port of the last start if there was one. False with
    // why in *error.
    bool start(QString *error)
    {
        if (!m_dir.isValid())
            return fail(error, QStringLiteral("no temporary folder"));
        if (!m_prepared && !prepare(error))
            return false;
        m_prepared = true;
        // A free port is known only by asking for one; another program may
        // take it before the broker does, so a first start tries a few.
        const bool fixedPort = m_port != 0;
        for (int attempt = 0; attempt < (fixedPort ? 1 : 5); ++attempt) {
            if (!fixedPort)
                m_port = freePort();
            if (m_port == 0)
                return fail(error, QStringLiteral("no free loopback port"));
            if (!writeConfig(error))
                return false;
            if (run(error))
                return true;
        }
        return false;
    }

    // SIGTERM, as a service manager stops it: it saves what it keeps.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.terminate();
        if (m_process.waitForFinished(Deadline))
            return true;
        m_process.kill();
        return m_process.waitForFinished(Deadline);
    }

    // SIGSTOP and SIGCONT: a broker that holds its connections and takes
    // nothing, as one on a machine that hangs.
    void pause()
    {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP);
        m_paused = true;
    }
    void resume()
    {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT);
        m_paused = false;
    }
    bool isPaused() const { return m_paused; }

    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    QString url(const QString &prefix, bool tls = false) const
    {
        return QStringLiteral("%1://127.0.0.1:%2/%3").arg(tls ? "mqtts" : "mqtt").arg(m_port).arg(prefix);
    }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.crt")); }
    // A CA that signed nothing of this broker's.
    QString otherCaFile() const { return m_dir.filePath(QStringLiteral("other.crt")); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString log() { return QString::fromUtf8(m_log += m_process.readAllStandardError()); }

private:
    static bool fail(QString *error, const QString &why)
    {
        *error = why;
        return false;
    }

    static quint16 freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return 0;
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

    static bool runTool(const QString &program, const QStringList &arguments, QString *error)
    {
        QProcess tool;
        tool.start(program, arguments);
        if (tool.waitForFinished(Deadline) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
            return true;
        return fail(error,
                    QStringLiteral("%1 failed: %2").arg(program, QString::fromUtf8(tool.readAllStandardError())));
    }

    bool prepare(QString *error)
    {
        if (!m_options.user.isEmpty()
            && !runTool(QStringLiteral(KESTRIX_MOSQUITTO_PASSWD),
                        {"-c", "-b", path("passwords"), m_options.user, m_options.password}, error))
            return false;
        if (m_options.tls) {
            const QString ec = QStringLiteral("ec_paramgen_curve:P-256");
            const QString openssl = QStringLiteral(KESTRIX_OPENSSL);
            QFile extensions(path("server.ext"));
            if (!extensions.open(QIODevice::WriteOnly)
                || extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") < 0)
                return fail(error, QStringLiteral("cannot write server.ext"));
            extensions.close();
            for (const QString &ca : {QStringLiteral("ca"), QStringLiteral("other")}) {
                if (!runTool(openssl,
                             {"req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-days", "2", "-subj",
                              "/CN=Kestrix test " + ca, "-keyout", path(ca + ".key"), "-out", path(ca + ".crt")},
                             error))
                    return false;
            }
            if (!runTool(openssl,
                         {"req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                          path("server.key"), "-out", path("server.csr")},
                         error)
                || !runTool(openssl,
                            {"x509", "-req", "-in", path("server.csr"), "-CA", caFile(), "-CAkey", path("ca.key"),
                             "-CAcreateserial", "-days", "2", "-extfile", path("server.ext"), "-out",
                             path("server.crt")},
                            error))
                return false;
        }
        return true;
    }

    bool writeConfig(QString *error)
    {
        QStringList lines {
            QStringLiteral("listener %1 127.0.0.1").arg(m_port),
            QStringLiteral("allow_anonymous %1").arg(m_options.user.isEmpty() ? "true" : "false"),
            QStringLiteral("log_dest stderr"),
            // Run as root, it would become the user mosquitto, who cannot
            // read the temporary folder.
            QStringLiteral("user %1").arg(QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name)),
            // Everything for a session that is away, QoS 0 too, so that a
            // subscriber's counts hold over a restart.
            QStringLiteral("max_queued_messages 0"),
            QStringLiteral("queue_qos0_messages true"),
        };
        if (!m_options.user.isEmpty())
            lines << QStringLiteral("password_file %1").arg(path("passwords"));
        if (m_options.tls)
            lines << QStringLiteral("cafile %1").arg(caFile()) << QStringLiteral("certfile %1").arg(path("server.crt"))
                  << QStringLiteral("keyfile %1").arg(path("server.key"));
        if (m_options.persistent)
            lines << QStringLiteral("persistence true") << QStringLiteral("persistence_location %1/").arg(m_dir.path());
        QFile config(path("mosquitto.conf"));
        if (!config.open(QIODevice::WriteOnly) || config.write(lines.join('\n').toUtf8() + '\n') < 0)
            return fail(error, QStringLiteral("cannot write mosquitto.conf"));
        return true;
    }

    // Started once it says it runs, which it says once it listens.
    bool run(QString *error)
    {
        m_log.clear();
        m_process.start(QStringLiteral(KESTRIX_MOSQUITTO), {"-c", path("mosquitto.conf")});
        const auto running = [this] { return m_log.contains(" running"); };
        waitUntil(
            [&] {
                m_process.waitForReadyRead(100);
                m_log += m_process.readAllStandardError();
                return running() || m_process.state() == QProcess::NotRunning;
            },
            Deadline);
        if (running())
            return true;
        m_log += m_process.readAllStandardError();
        stop();
        return fail(error, QStringLiteral("mosquitto did not start: %1").arg(QString::fromUtf8(m_log)));
    }

    const Options m_options;
    QTemporaryDir m_dir;
    bool m_prepared = false;
    quint16 m_port = 0;
    bool m_paused = false;
    QProcess m_process;
    QByteArray m_log;
};

#endif // HARNESS_MQTTBROKER_H
