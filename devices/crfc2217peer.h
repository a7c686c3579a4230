// SPDX-License-Identifier: MIT
#ifndef CRFC2217PEER_H
#define CRFC2217PEER_H

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QVector>

#include <atomic>
#include <thread>

// A network serial server of our own for tests: it listens on a free port of
// 127.0.0.1 (or [::1]), takes one client at a time and serves it a pseudo-terminal
// device (the slave side of a CPtyDevice, say), as ser2net does: the
// device's bytes go to the client, the client's to the device, and, with the
// COM-PORT option (Mode::Rfc2217), the client's commands set the device's
// line and are answered with what the line reads back. Each command is
// recorded as it came, so that a test sees DTR, RTS, a break and the line's
// settings arrive.
//
// Where a pseudo-terminal has no such thing, the peer plays it: modem lines
// whose outputs follow DTR and RTS and whose inputs the test sets (each
// change notified with NOTIFY-MODEMSTATE), and a break it only records. It
// can also act as the servers a client must survive: one whose port has no
// modem lines (it leaves DTR and RTS unanswered, as ser2net on a
// pseudo-terminal does), one whose port runs at one rate only, one that
// refuses the COM-PORT option, one that holds the client's sending back, and
// one that drops the connection.
//
// Its telnet is its own, written apart from the library's, so that each
// checks the other. The peer's thread does the serving; every public call is
// safe from any other thread. POSIX only (tests and benchmarks).
class CRfc2217Peer
{
public:
    enum class Mode { Rfc2217, Raw };

    // One COM-PORT command as the client sent it: its code and its value.
    struct SCommand
    {
        quint8 code = 0;
        QByteArray value;
        bool operator==(const SCommand &other) const { return code == other.code && value == other.value; }
    };

    // What the peer plays; set before start().
    struct SBehaviour
    {
        bool modemLines = true; // false: DTR and RTS are left unanswered
        qint32 onlyRate = 0; // when not 0, every rate is answered with it
        bool refuseComPort = false;
        bool answerLine = true; // false: no line setting is answered
        bool ipv6 = false; // listens on [::1] rather than 127.0.0.1
    };

    explicit CRfc2217Peer(const QString &devicePath, Mode mode = Mode::Rfc2217);
    CRfc2217Peer(const QString &devicePath, Mode mode, SBehaviour behaviour);
    ~CRfc2217Peer();

    CRfc2217Peer(const CRfc2217Peer &) = delete;
    CRfc2217Peer &operator=(const CRfc2217Peer &) = delete;

    // Listens and serves; false with why.
    bool start(QString *error);
    void stop();
    quint16 port() const { return m_port; }
    // rfc2217://127.0.0.1:PORT or tcp://127.0.0.1:PORT ([::1] for IPv6).
    QString portName() const;

    QVector<SCommand> commands() const;
    bool hasCommand(quint8 code, const QByteArray &value) const;
    // Clients served so far, the one connected included.
    int clients() const { return m_clients.load(); }
    bool hasClient() const { return m_connected.load(); }
    // Data bytes the client sent and the device got, over every client.
    qint64 bytesToDevice() const { return m_toDevice.load(); }

    // The device's input lines, as NOTIFY-MODEMSTATE bits (CTS 0x10, DSR
    // 0x20, RI 0x40, DCD 0x80): a change is notified at once.
    void setInputLines(quint8 lines);
    // FLOWCONTROL-SUSPEND (on) or -RESUME (off) to the client.
    void holdClientBack(bool on);
    // Wire bytes for the client as they are, for a server that misbehaves.
    void sendRaw(const QByteArray &wire);
    // The connection is closed at once, after what was sent to it.
    void dropClient();

    // NOTIFY-MODEMSTATE bits.
    enum : quint8 { Cts = 0x10, Dsr = 0x20, Ri = 0x40, Dcd = 0x80 };

private:
    struct SClient;
    void serve();
    void serveClient(int fd);
    bool runOrder(SClient &client);
    void decode(SClient &client, const char *bytes, int size);
    void negotiate(SClient &client, quint8 verb, quint8 option);
    void command(SClient &client, const QByteArray &payload);
    void answer(SClient &client, quint8 code, const QByteArray &value);
    void notifyLines(SClient &client, quint8 previous);
    void record(quint8 code, const QByteArray &value);
    void wake();

    const QString m_devicePath;
    const Mode m_mode;
    const SBehaviour m_behaviour;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_clients {0};
    std::atomic<bool> m_connected {false};
    std::atomic<qint64> m_toDevice {0};

    mutable QMutex m_mutex; // guards m_commands and the orders below
    QVector<SCommand> m_commands;
    quint8 m_inputLines = 0;
    bool m_inputLinesChanged = false;
    int m_holdOrder = -1; // -1 none, 0 resume, 1 suspend
    QByteArray m_rawOrder;
    bool m_dropOrder = false;
};

#endif // CRFC2217PEER_H
