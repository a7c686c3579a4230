// SPDX-License-Identifier: MIT
// kestrix-monitor on a terminal: what a person sees, read off tmux's model of
// the screen, and the bytes it writes to a pseudo-terminal of a set width.
#include "cptydevice.h"
#include "waituntil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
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

QTEST_GUILESS_MAIN(TestMonitorTerminal)
#include "tst_monitorterminal.moc"
