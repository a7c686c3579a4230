// SPDX-License-Identifier: MIT
// kestrix-monitor on a terminal: what a person sees, read off tmux's model of
// the screen, and the bytes it writes to a pseudo-terminal of a set width;
// the terminal view between a person's keys and a device.
#include "cptydevice.h"
#include "waituntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/ioctl.h>
#include <termios.h>

namespace {

constexpr int Deadline = 30000; // ms

// One shell command in a terminal of its own: a tmux server of its own with
// one window, which stays when the command has ended.
class TmuxTerminal
{
public:
    TmuxTerminal(int columns, int rows, const QStringList &command)
        : m_socket(QStringLiteral("kestrix-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++s_count))
    {
        QStringList quoted;
        for (const QString &word : command)
            quoted.append(QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QStringLiteral("'\\''"))
                          + QLatin1Char('\''));
        // The status after the command, then the window stays open for the
        // test to read; the server is killed at the end either way.
        m_started = tmux({"new-session", "-d", "-x", QString::number(columns), "-y", QString::number(rows),
                          quoted.join(QLatin1Char(' ')) + QStringLiteral("; echo \"exit $?\"; sleep 600")});
    }

    ~TmuxTerminal() { tmux({"kill-server"}); }

    bool started() const { return m_started; }

    // The rows of the window as they are now.
    QStringList screen() { return capture({}); }
    // The same with the colours and attributes as escape sequences.
    QString screenWithAttributes() { return capture({"-e"}).join(QLatin1Char('\n')); }
    // Everything the window has shown, scrolled off rows included, with rows
    // that a long line wrapped onto joined to it again.
    QStringList history() { return capture({"-J", "-S", "-"}); }
    // The last row that is not empty.
    QString bottomRow()
    {
        const QStringList rows = screen();
        for (auto row = rows.crbegin(); row != rows.crend(); ++row) {
            if (!row->trimmed().isEmpty())
                return *row;
        }
        return QString();
    }

    void type(const QString &text) { tmux({"send-keys", "-l", text}); }
    void press(const QString &key) { tmux({"send-keys", key}); }
    void resize(int columns) { tmux({"resize-window", "-x", QString::number(columns)}); }

private:
    QStringList capture(const QStringList &options)
    {
        QProcess process;
        process.start(QStringLiteral("tmux"), QStringList {"-L", m_socket, "capture-pane", "-p"} + options);
        process.waitForFinished(Deadline);
        QStringList rows = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
        while (!rows.isEmpty() && rows.last().trimmed().isEmpty())
            rows.removeLast();
        return rows;
    }

    bool tmux(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("tmux"), QStringList {"-L", m_socket, "-f", "/dev/null"} + arguments);
        return process.waitForFinished(Deadline) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }

    static inline int s_count = 0;
    const QString m_socket;
    bool m_started = false;
};

// What a device has been sent, read until it holds count bytes.
QByteArray deviceReads(CPtyDevice &device, int count)
{
    return device.readExactly(count, Deadline);
}

bool contains(const QStringList &rows, const QString &text)
{
    return !rows.filter(text).isEmpty();
}

const QRegularExpression EventLine(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\S"));

// A row the run leaves in the scrollback: an event, the summary, the end.
bool isLastingRow(const QString &row)
{
    return row.isEmpty() || EventLine.match(row).hasMatch() || row.startsWith(QLatin1String("summary: "))
           || row.startsWith(QLatin1String("  ")) || row.startsWith(QLatin1String("exit "));
}

} // namespace

class TestMonitorTerminal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statusLineKeepsTheScreenClean();
    void bytesOnATerminalOfSetWidth_data();
    void bytesOnATerminalOfSetWidth();
    void ctrlZ_data();
    void ctrlZ();
    void terminalViewBetweenKeysAndDevice();
    void escapeCommands_data();
    void escapeCommands();
    void mapsOnATerminal_data();
    void mapsOnATerminal();
};

void TestMonitorTerminal::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty())
        QSKIP("tmux is not installed (./run installs it)");
}

void TestMonitorTerminal::statusLineKeepsTheScreenClean()
{
    // A terminal narrower than the status line, typing while frames come in,
    // Enter, a resize: the status line never wraps, never leaves a copy of
    // itself above, and what is typed stays visible until it is sent.
    TmuxTerminal terminal(40, 12, {KESTRIX_MONITOR, "--sim-rate", "20"});
    QVERIFY(terminal.started());
    const auto showsStatus = [&] { return terminal.bottomRow().startsWith(QLatin1String("in ")); };
    QTRY_VERIFY_WITH_TIMEOUT(showsStatus(), Deadline);

    terminal.type(QStringLiteral("frame 1"));
    QTRY_VERIFY_WITH_TIMEOUT(terminal.bottomRow().endsWith(QLatin1String("> frame 1")), Deadline);
    // Still there once the status has been drawn anew (the frame count moved).
    const QString typedOnce = terminal.bottomRow();
    QTRY_VERIFY_WITH_TIMEOUT(terminal.bottomRow() != typedOnce, Deadline);
    QVERIFY2(terminal.bottomRow().endsWith(QLatin1String("> frame 1")), qPrintable(terminal.bottomRow()));
    QVERIFY(terminal.bottomRow().size() <= 39);

    terminal.press(QStringLiteral("Enter"));
    QTRY_VERIFY_WITH_TIMEOUT(!terminal.history().filter(QStringLiteral("sent     frame data 0x01")).isEmpty(),
                             Deadline);
    QTRY_VERIFY2_WITH_TIMEOUT(showsStatus() && !terminal.bottomRow().contains(QLatin1String(">")),
                              qPrintable(terminal.screen().join(QLatin1Char('|'))), Deadline);
    // Above the status line, which is on the screen now, nothing but events.
    QStringList above = terminal.history();
    above.removeLast();
    for (const QString &row : qAsConst(above))
        QVERIFY2(isLastingRow(row), qPrintable(QStringLiteral("a stale row: \"%1\"").arg(row)));

    terminal.resize(25);
    QTRY_VERIFY_WITH_TIMEOUT(showsStatus() && terminal.bottomRow().size() <= 24, Deadline);
    const QString narrow = terminal.bottomRow();
    QTRY_VERIFY_WITH_TIMEOUT(terminal.bottomRow() != narrow, Deadline); // drawn again at the new width
    QVERIFY(terminal.bottomRow().size() <= 24);

    terminal.press(QStringLiteral("C-c"));
    QTRY_VERIFY_WITH_TIMEOUT(!terminal.history().filter(QStringLiteral("exit 0")).isEmpty(), Deadline);
    const QStringList history = terminal.history();
    QVERIFY(!history.filter(QRegularExpression(QStringLiteral("^summary: "))).isEmpty());
    // A resize races with the monitor's drawing: a status line drawn for the
    // old width, which the terminal reflows onto two rows before it reads
    // the monitor's erase of one, leaves its first row behind. No program
    // can see that coming, so one such row, of the status, is allowed.
    QStringList stale;
    for (const QString &row : history) {
        if (!isLastingRow(row))
            stale.append(row);
    }
    QVERIFY2(stale.size() <= 1 && (stale.isEmpty() || stale.first().startsWith(QLatin1String("in "))),
             qPrintable(QStringLiteral("stale rows: \"%1\"").arg(stale.join(QStringLiteral("\", \"")))));
}

void TestMonitorTerminal::bytesOnATerminalOfSetWidth_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<bool>("controls");
    QTest::newRow("a terminal that takes cursor controls") << "xterm" << true;
    QTest::newRow("TERM=dumb") << "dumb" << false;
}

void TestMonitorTerminal::bytesOnATerminalOfSetWidth()
{
    // Standard output is a pseudo-terminal of 30 columns whose other end the
    // test reads: every bottom line drawn fits in 29; a dumb terminal gets
    // plain lines and no control byte at all.
    QFETCH(QString, term);
    QFETCH(bool, controls);
    CPtyDevice pty;
    QVERIFY2(pty.isValid(), qPrintable(pty.errorString()));
    const winsize size {10, 30, 0, 0};
    QCOMPARE(::ioctl(pty.masterFd(), TIOCSWINSZ, &size), 0);

    QProcess monitor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TERM"), term);
    monitor.setProcessEnvironment(environment);
    monitor.setStandardOutputFile(pty.portName());
    monitor.start(QStringLiteral(KESTRIX_MONITOR), {"--duration", "1.5", "--sim-rate", "50"});
    QVERIFY(monitor.waitForStarted(Deadline));
    QByteArray written;
    waitUntil(
        [&] {
            written += pty.read(50);
            monitor.waitForFinished(0);
            return monitor.state() == QProcess::NotRunning;
        },
        Deadline);
    written += pty.read(50);
    QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(monitor.exitCode(), 0);
    QVERIFY(written.contains("summary: "));

    if (!controls) {
        for (char byte : written)
            QVERIFY2(byte == '\n' || static_cast<quint8>(byte) >= 0x20, qPrintable(QString::number(byte)));
        return;
    }
    // Each erasure starts with a carriage return and its controls; what
    // follows it is lines, then the bottom line drawn after them.
    int drawn = 0;
    for (const QByteArray &piece : written.split('\r')) {
        QByteArray rest = piece;
        while (rest.startsWith("\033[")) {
            int final = 2;
            while (final < rest.size() && !(rest.at(final) >= 0x40 && rest.at(final) <= 0x7E))
                ++final;
            rest.remove(0, final + 1);
        }
        QVERIFY2(!rest.contains('\033'), piece.toHex(' ').constData());
        const QByteArray bottom = rest.mid(rest.lastIndexOf('\n') + 1);
        QVERIFY2(bottom.size() <= 29, bottom.constData());
        drawn += bottom.isEmpty() ? 0 : 1;
    }
    QVERIFY(drawn > 0);
}

void TestMonitorTerminal::ctrlZ_data()
{
    QTest::addColumn<bool>("shell");
    // A shell with job control stops the monitor and continues it (fg); a
    // command run without one (a tmux pane, ssh -t) cannot be stopped, and
    // the system does not stop it.
    QTest::newRow("stopped and continued by a shell") << true;
    QTest::newRow("in a group no shell can continue") << false;
}

void TestMonitorTerminal::ctrlZ()
{
    // Either way the keys are the monitor's again once it runs on: what is
    // typed shows on the status line, not echoed by the terminal.
    QFETCH(bool, shell);
    const QStringList monitor {KESTRIX_MONITOR, "--sim-rate", "5"};
    TmuxTerminal terminal(80, 12, shell ? QStringList {"bash", "--norc", "--noprofile", "-i"} : monitor);
    QVERIFY(terminal.started());
    if (shell) {
        terminal.type(QStringLiteral("'%1' --sim-rate 5").arg(QStringLiteral(KESTRIX_MONITOR)));
        terminal.press(QStringLiteral("Enter"));
    }
    const auto showsStatus = [&] { return terminal.bottomRow().startsWith(QLatin1String("in ")); };
    QTRY_VERIFY_WITH_TIMEOUT(showsStatus(), Deadline);
    terminal.press(QStringLiteral("C-z"));
    if (shell) {
        QTRY_VERIFY_WITH_TIMEOUT(contains(terminal.screen(), QStringLiteral("Stopped")), Deadline);
        terminal.type(QStringLiteral("fg"));
        terminal.press(QStringLiteral("Enter"));
        QTRY_VERIFY_WITH_TIMEOUT(showsStatus(), Deadline);
    }
    terminal.type(QStringLiteral("frame 7"));
    QTRY_VERIFY2_WITH_TIMEOUT(terminal.bottomRow().endsWith(QLatin1String("> frame 7")),
                              qPrintable(terminal.screen().join(QLatin1Char('|'))), Deadline);
    terminal.press(QStringLiteral("Enter"));
    QTRY_VERIFY_WITH_TIMEOUT(contains(terminal.history(), QStringLiteral("sent     frame data 0x07")), Deadline);
    terminal.press(QStringLiteral("C-c"));
    QTRY_VERIFY_WITH_TIMEOUT(contains(terminal.history(), QStringLiteral("summary: ")), Deadline);
}

void TestMonitorTerminal::terminalViewBetweenKeysAndDevice()
{
    // Opened by a profile whose baud rate the command line overrides. Keys
    // reach the device one by one as they are typed, Ctrl-C and Ctrl-Z as
    // bytes; the device's UTF-8 and colours reach the screen as they are,
    // a byte that is no text shows as \xHH; the status line keeps the
    // bottom row; Ctrl-T q ends the run with its summary.
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    QTemporaryDir config;
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("kestrix")));
    QFile profiles(config.filePath(QStringLiteral("kestrix/monitor.conf")));
    QVERIFY(profiles.open(QIODevice::WriteOnly));
    profiles.write(QStringLiteral("[bench]\nport = %1\nbaud = 9600\nterminal\n").arg(device.portName()).toUtf8());
    profiles.close();
    TmuxTerminal terminal(80, 12,
                          {"env", "XDG_CONFIG_HOME=" + config.path(), KESTRIX_MONITOR, "bench", "--baud", "19200"});
    QVERIFY(terminal.started());
    QTRY_VERIFY_WITH_TIMEOUT(contains(terminal.screen(), QStringLiteral("at 19200 baud")), Deadline);
    QTRY_VERIFY_WITH_TIMEOUT(terminal.bottomRow().startsWith(QLatin1String("in ")), Deadline);

    for (const char *key : {"l", "s"}) {
        terminal.type(QLatin1String(key));
        QCOMPARE(deviceReads(device, 1), QByteArray(key));
    }
    terminal.press(QStringLiteral("C-c"));
    QCOMPARE(deviceReads(device, 1), QByteArray("\x03"));
    terminal.press(QStringLiteral("C-z"));
    QCOMPARE(deviceReads(device, 1), QByteArray("\x1a"));
    terminal.press(QStringLiteral("Enter"));
    QCOMPARE(deviceReads(device, 1), QByteArray("\r"));

    const QByteArray text("\033[31mred\033[0m caf\xc3\xa9 \xe2\x82\xac bad\xff end\r\n");
    QVERIFY(device.write(text));
    QTRY_VERIFY2_WITH_TIMEOUT(contains(terminal.screen(), QStringLiteral("red café € bad\\xFF end")),
                              qPrintable(terminal.screen().join(QLatin1Char('|'))), Deadline);
    QVERIFY2(terminal.screenWithAttributes().contains(QLatin1String("\033[31mred")),
             qPrintable(terminal.screenWithAttributes()));
    const QString counts = QStringLiteral("in %1 B  out 5 B").arg(text.size());
    QTRY_VERIFY2_WITH_TIMEOUT(terminal.bottomRow().startsWith(counts), qPrintable(terminal.bottomRow()), Deadline);

    terminal.press(QStringLiteral("C-t"));
    terminal.type(QStringLiteral("q"));
    QTRY_VERIFY_WITH_TIMEOUT(contains(terminal.history(), QStringLiteral("exit 0")), Deadline);
    const QStringList history = terminal.history();
    QVERIFY(contains(history, QStringLiteral("summary: ")));
    QVERIFY(contains(history, QStringLiteral("%1 bytes in, 5 bytes out").arg(text.size())));
    // The status row is gone with the run, and nothing went to the device
    // of the escape key and its command.
    QVERIFY(!contains(terminal.screen(), QStringLiteral("Ctrl-T ? help")));
    QCOMPARE(device.read(100), QByteArray());
}

void TestMonitorTerminal::escapeCommands_data()
{
    QTest::addColumn<QString>("command"); // after Ctrl-T, as tmux names the key
    QTest::addColumn<QByteArray>("deviceWrites"); // then
    QTest::addColumn<QString>("typed"); // then
    QTest::addColumn<QString>("shown"); // a row that then shows
    QTest::addColumn<QByteArray>("deviceGets"); // what the device then got

    QTest::newRow("h: hex view") << "h" << QByteArray("AB\x01") << ""
                                 << "41 42 01" << QByteArray();
    QTest::newRow("t: timestamps")
        << "t" << QByteArray("line\r\n") << ""
        << QRegularExpression::escape(QStringLiteral("line")).prepend(QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "))
        << QByteArray();
    QTest::newRow("e: local echo") << "e" << QByteArray() << "xy"
                                   << "xy" << QByteArray("xy");
    QTest::newRow("s: statistics") << "s" << QByteArray() << ""
                                   << "summary: " << QByteArray();
    QTest::newRow("?: the commands") << "?" << QByteArray() << ""
                                     << "h  hex view on or off" << QByteArray();
    // A pseudo-terminal has no line to hold low and no modem lines: the
    // line's commands say so.
    QTest::newRow("b: a break") << "b" << QByteArray() << ""
                                << "not done: \"break\": this port ignores a break" << QByteArray();
    QTest::newRow("d: DTR") << "d" << QByteArray() << ""
                            << "not done: \"dtr toggle\": this port has no modem lines" << QByteArray();
    QTest::newRow("r: RTS") << "r" << QByteArray() << ""
                            << "not done: \"rts toggle\": this port has no modem lines" << QByteArray();
    QTest::newRow("l: the modem lines") << "l" << QByteArray() << ""
                                        << "not done: \"lines\": this port has no" << QByteArray();
    QTest::newRow("the escape key again: sent") << "C-t" << QByteArray() << ""
                                                << "" << QByteArray("\x14");
    QTest::newRow("c: clear") << "c" << QByteArray("after\r\n") << ""
                              << "after" << QByteArray();
}

void TestMonitorTerminal::escapeCommands()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, deviceWrites);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QByteArray, deviceGets);
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    TmuxTerminal terminal(80, 12, {KESTRIX_MONITOR, "--terminal", "--port", device.portName()});
    QVERIFY(terminal.started());
    QTRY_VERIFY_WITH_TIMEOUT(terminal.bottomRow().startsWith(QLatin1String("in ")), Deadline);
    QVERIFY(device.write("before\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(contains(terminal.screen(), QStringLiteral("before")), Deadline);

    terminal.press(QStringLiteral("C-t"));
    if (command.startsWith(QLatin1String("C-")))
        terminal.press(command);
    else
        terminal.type(command);
    if (!deviceWrites.isEmpty())
        QVERIFY(device.write(deviceWrites));
    if (!typed.isEmpty())
        terminal.type(typed);
    const QRegularExpression row(QStringLiteral("^")
                                 + (shown.contains(QLatin1Char('\\')) ? shown : QRegularExpression::escape(shown)));
    if (!shown.isEmpty())
        QTRY_VERIFY2_WITH_TIMEOUT(!terminal.screen().filter(row).isEmpty() || contains(terminal.screen(), shown),
                                  qPrintable(terminal.screen().join(QLatin1Char('|'))), Deadline);
    if (!deviceGets.isEmpty())
        QCOMPARE(deviceReads(device, deviceGets.size()), deviceGets);
    if (command == QLatin1String("c"))
        QVERIFY2(!contains(terminal.screen(), QStringLiteral("before")), qPrintable(terminal.screen().join('|')));
    // What the escape key took went nowhere else.
    QCOMPARE(device.read(100), QByteArray());
    terminal.press(QStringLiteral("C-t"));
    terminal.type(QStringLiteral("q"));
    QTRY_VERIFY_WITH_TIMEOUT(contains(terminal.history(), QStringLiteral("exit ")), Deadline);
    QVERIFY2(contains(terminal.history(), QStringLiteral("exit 0")), qPrintable(terminal.history().join('|')));
}

void TestMonitorTerminal::mapsOnATerminal_data()
{
    QTest::addColumn<QStringList>("maps");
    QTest::addColumn<QByteArray>("deviceWrites");
    QTest::addColumn<QStringList>("rows"); // rows shown, in order
    QTest::addColumn<QByteArray>("deviceGets"); // for a typed "a" and Enter

    QTest::newRow("none: a CR returns, a LF moves down")
        << QStringList {} << QByteArray("one\rtwo\nthree\r\n") << QStringList {"two", "   three"} << QByteArray("a\r");
    QTest::newRow("imap crcrlf") << QStringList {"--imap", "crcrlf"} << QByteArray("one\rtwo\r")
                                 << QStringList {"one", "two"} << QByteArray("a\r");
    QTest::newRow("imap crlf: a LF still only moves down") << QStringList {"--imap", "crlf"} << QByteArray("one\rtwo\r")
                                                           << QStringList {"one", "   two"} << QByteArray("a\r");
    QTest::newRow("imap lfcrlf") << QStringList {"--imap", "lfcrlf"} << QByteArray("one\ntwo\n")
                                 << QStringList {"one", "two"} << QByteArray("a\r");
    QTest::newRow("omap crcrlf") << QStringList {"--omap", "crcrlf"} << QByteArray() << QStringList {}
                                 << QByteArray("a\r\n");
    QTest::newRow("omap crlf, echo with emap crcrlf") << QStringList {"--omap", "crlf", "--echo", "--emap", "crcrlf"}
                                                      << QByteArray() << QStringList {"a"} << QByteArray("a\n");
}

void TestMonitorTerminal::mapsOnATerminal()
{
    QFETCH(QStringList, maps);
    QFETCH(QByteArray, deviceWrites);
    QFETCH(QStringList, rows);
    QFETCH(QByteArray, deviceGets);
    CPtyDevice device;
    QVERIFY2(device.isValid(), qPrintable(device.errorString()));
    TmuxTerminal terminal(80, 12, QStringList {KESTRIX_MONITOR, "-t", "--port", device.portName()} + maps);
    QVERIFY(terminal.started());
    QTRY_VERIFY_WITH_TIMEOUT(terminal.bottomRow().startsWith(QLatin1String("in ")), Deadline);
    QVERIFY(device.write("\r\n" + deviceWrites));
    terminal.type(QStringLiteral("a"));
    terminal.press(QStringLiteral("Enter"));
    QCOMPARE(deviceReads(device, deviceGets.size()), deviceGets);
    const auto showsRows = [&] {
        const QStringList screen = terminal.screen();
        int at = 0;
        for (const QString &row : rows) {
            while (at < screen.size() && screen.at(at) != row)
                ++at;
            if (at == screen.size())
                return false;
        }
        return true;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(showsRows(), qPrintable(terminal.screen().join(QLatin1Char('|'))), Deadline);
    terminal.press(QStringLiteral("C-t"));
    terminal.type(QStringLiteral("q"));
    QTRY_VERIFY_WITH_TIMEOUT(contains(terminal.history(), QStringLiteral("exit 0")), Deadline);
}

QTEST_GUILESS_MAIN(TestMonitorTerminal)
#include "tst_monitorterminal.moc"
