// SPDX-License-Identifier: MIT
// How much a port holds for its line: a tenth of a second at the baud rate to
// begin with, more for a line that takes bytes faster, less again once it
// slows down.
#include "port/csendwindow.h"

#include <QtTest>

#include <climits>

namespace {

constexpr qint64 PassMs = 10; // the write pump's pause between passes

// Passes of a writer that always has more to send than the window holds,
// against a line that takes everything it is given: within takeMs of the
// pass, or, with bytesPerPass, that many bytes a pass.
struct Line
{
    CSendWindow window;
    qint64 nowMs = 1000;

    void passes(int count, qint64 takeMs, qint64 bytesPerPass = -1)
    {
        for (int i = 0; i < count; ++i) {
            window.take(LLONG_MAX / 4, nowMs);
            const qint64 bytes = bytesPerPass < 0 ? window.held() : qMin(bytesPerPass, window.held());
            window.written(bytes, nowMs + takeMs);
            nowMs += PassMs;
        }
    }
};

} // namespace

class TestCSendWindow : public QObject
{
    Q_OBJECT

private slots:
    void startsAtATenthOfASecond_data();
    void startsAtATenthOfASecond();
    void takesWhatIsFree();
    void growsForALineThatTakesAWindowQuickly();
    void shrinksBackForALineThatSlowsDown();
    void discardedBytesFreeTheWindow();
};

void TestCSendWindow::startsAtATenthOfASecond_data()
{
    QTest::addColumn<qint32>("baudRate");
    QTest::addColumn<qint64>("size");
    QTest::newRow("9600: the smallest window") << 9600 << CSendWindow::MinSize;
    QTest::newRow("115200") << 115200 << qint64(1152);
    QTest::newRow("921600") << 921600 << qint64(9216);
    QTest::newRow("4000000") << 4000000 << qint64(40000);
    QTest::newRow("0") << 0 << CSendWindow::MinSize;
    QTest::newRow("the largest rate: the largest window") << INT_MAX << CSendWindow::MaxSize;
}

void TestCSendWindow::startsAtATenthOfASecond()
{
    QFETCH(qint32, baudRate);
    QFETCH(qint64, size);
    CSendWindow window;
    window.restart(baudRate);
    QCOMPARE(window.size(), size);
    QCOMPARE(window.held(), qint64(0));
}

void TestCSendWindow::takesWhatIsFree()
{
    CSendWindow window;
    window.restart(115200);
    QCOMPARE(window.take(0, 0), qint64(0));
    QCOMPARE(window.take(100, 0), qint64(100));
    QCOMPARE(window.take(5000, 0), qint64(1052));
    QCOMPARE(window.take(5000, 1), qint64(0));
    window.written(300, 2);
    QCOMPARE(window.take(5000, 3), qint64(300));
    QCOMPARE(window.held(), qint64(1152));
}

void TestCSendWindow::growsForALineThatTakesAWindowQuickly()
{
    Line line;
    line.window.restart(115200);
    line.passes(1, 1);
    QCOMPARE(line.window.size(), qint64(1152)); // grows at the next pass
    line.passes(1, CSendWindow::QuickDrainMs);
    QCOMPARE(line.window.size(), qint64(8 * 1152));
    line.passes(5, 1);
    QCOMPARE(line.window.size(), CSendWindow::MaxSize);

    // A line that needs longer than that for a full window keeps it as it is.
    Line slower;
    slower.window.restart(115200);
    slower.passes(10, CSendWindow::QuickDrainMs + 1);
    QCOMPARE(slower.window.size(), qint64(1152));

    // Nor does a writer that never fills it make it grow.
    CSendWindow window;
    window.restart(115200);
    for (qint64 nowMs = 0; nowMs < 1000; nowMs += PassMs) {
        window.take(100, nowMs);
        window.written(100, nowMs + 1);
    }
    QCOMPARE(window.size(), qint64(1152));
}

void TestCSendWindow::shrinksBackForALineThatSlowsDown()
{
    Line line;
    line.window.restart(115200);
    line.passes(40, 1);
    QCOMPARE(line.window.size(), CSendWindow::MaxSize);

    // The line now takes 10 KB a pass (1 MB/s): it would need 4 s for the
    // window, which halves each pass until the line takes a window within
    // twice 100 ms: 128 KiB at this rate.
    line.passes(10, PassMs, 10000);
    QCOMPARE(line.window.size(), qint64(128 * 1024));

    // A line that takes nothing at all: back to where it started, no less.
    line.passes(40, PassMs, 0);
    QCOMPARE(line.window.size(), qint64(1152));
}

void TestCSendWindow::discardedBytesFreeTheWindow()
{
    CSendWindow window;
    window.restart(115200);
    QCOMPARE(window.take(5000, 0), qint64(1152));
    window.discard(152);
    QCOMPARE(window.held(), qint64(1000));
    window.discardAll();
    QCOMPARE(window.held(), qint64(0));
    QCOMPARE(window.take(5000, 1), qint64(1152));
}

QTEST_GUILESS_MAIN(TestCSendWindow)
#include "tst_csendwindow.moc"
