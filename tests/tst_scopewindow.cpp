// SPDX-License-Identifier: MIT
// kestrix-scope's window and its views on the offscreen platform, without a
// device: it fits a small screen and no text widens it, its docks close and
// come back, its keys and menus, the theme and layout it remembers, the
// wheel and Home on the plot, the terminal and the tables following the
// newest line, and what it exports.
#include "cchannels.h"
#include "cchannelseditor.h"
#include "ceventtablemodel.h"
#include "ceventtableview.h"
#include "cplotpanel.h"
#include "csamplehistory.h"
#include "cscopeplot.h"
#include "cscopestatusbar.h"
#include "cscopewindow.h"
#include "cterminalview.h"
#include "ctriggerbar.h"
#include "framecsv.h"
#include "plotexport.h"
#include "scopehelp.h"
#include "scopetheme.h"

#include <qwt_global.h>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot_canvas.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

namespace {

// W1 a ramp of 100 a frame, 25 frames a second, for `seconds`.
void fillRamp(CSampleHistory &history, double seconds)
{
    // At 25 frames a second, ten seconds make 250 frames, stamped 0 to 9.96 s. The first word ends
    // at 24900; a ramp longer than 655 frames would wrap, as frame 656 gives 65600, which is 64 in
    // sixteen bits.
    for (int n = 0; n < seconds * 25; ++n) {
        // The second word stays at 7, so that exportsWhatIsSeen can tell its column from the
        // ramp's.
        const quint16 words[8] = {static_cast<quint16>(n * 100), 7, 0, 0, 0, 0, 0, 0};
        history.append(n / 25.0, words);
    }
}

// Stands in for a device's output: the terminal test feeds these events straight to the view.
SHostEvent bytesIn(const QByteArray &bytes)
{
    SHostEvent event = SHostEvent::now(SHostEvent::Kind::BytesIn);
    event.bytes = bytes;
    return event;
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name without it, so the two have to be renamed
// together.
class TestScopeWindow : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function, and again before each row of one that has a
    // data table.
    void init();
    // Called after each test function or row, also when a check in it has failed.
    void cleanup();
    void fitsASmallScreen();
    void longStatusTextsDoNotWidenTheWindow();
    void docksCloseAndComeBack();
    void keysDoWhatTheMenusSay_data();
    void keysDoWhatTheMenusSay();
    void remembersTheThemeTheTriggerAndTheChannels();
    void aboutNamesTheVersionsAndLicences();
    void wheelZoomsTowardsThePointer_data();
    void wheelZoomsTowardsThePointer();
    void homeAndResumeGiveTheViewBack();
    void terminalFollowsTheNewestLine();
    void tableFollowsTheNewestRowBehindAnotherTab();
    void exportsWhatIsSeen();
    void channelsAreEditedInTheirTable();
    void legendEditsAChannel();

private:
    std::unique_ptr<CScopeWindow> makeWindow(const QString &settings = QString());

    // A new directory for each test, so settings and exports of one test are not there for the
    // next.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestScopeWindow::init()
{
    // QVERIFY returns from the function on failure, and a failure in init makes QtTest skip the
    // test body, so no test runs without its directory.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestScopeWindow::cleanup()
{
    // The theme belongs to the application, not to a window, so a test that turned it dark would
    // otherwise leave it dark for the tests after it.
    ScopeTheme::apply(false);
    m_dir.reset();
}

std::unique_ptr<CScopeWindow> TestScopeWindow::makeWindow(const QString &settings)
{
    SScopeOptions options;
    // Calls without a path share one scope.ini within a test, so a second window there starts from
    // what the first one saved. The file lies in the temporary directory, which keeps the user's
    // own settings out of it.
    options.settingsPath = settings.isEmpty() ? m_dir->filePath(QStringLiteral("scope.ini")) : settings;
    return std::make_unique<CScopeWindow>(options);
}

void TestScopeWindow::fitsASmallScreen()
{
    // A 1024 x 600 screen, less a title bar and a panel.
    std::unique_ptr<CScopeWindow> window = makeWindow();
    // The hint is what the layouts ask for, and it follows from the contents; a widget that grows
    // shows up here first. The message gives both numbers, as a failing comparison alone would
    // not.
    QVERIFY2(window->minimumSizeHint().width() <= CScopeWindow::MinimumWidth
                 && window->minimumSizeHint().height() <= CScopeWindow::MinimumHeight,
             qPrintable(QStringLiteral("minimum %1 x %2")
                            .arg(window->minimumSizeHint().width())
                            .arg(window->minimumSizeHint().height())));
    // The minimum set on the window counts too: resize() is held to it, whatever the layouts ask
    // for.
    QVERIFY(window->minimumSize().width() <= 1024 && window->minimumSize().height() <= 560);
    window->resize(1024, 560);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Compared only once the window is exposed, since showing it activates the layouts, and they
    // could still push the size up.
    QCOMPARE(window->size(), QSize(1024, 560));
    // Usable there: the plot has room, and what steers it is in view.
    QVERIFY2(window->plot()->canvas()->height() >= 150,
             qPrintable(QStringLiteral("canvas %1 px high").arg(window->plot()->canvas()->height())));
    for (const char *name : {"pause", "home", "window", "autoscale"}) {
        QWidget *control = window->plotPanel()->findChild<QWidget *>(QLatin1String(name));
        // Found by object name; a renamed control fails here instead of being used through a null
        // pointer below.
        QVERIFY(control);
        // The control's rectangle in the window's coordinates. The whole of it has to lie inside,
        // so a button half cut off at the edge fails as well as one out of view.
        const QRect shown(control->mapTo(window.get(), QPoint(0, 0)), control->size());
        QVERIFY2(window->rect().contains(shown), name);
    }
    QVERIFY(window->menuBar()->isVisible());
    QVERIFY(window->scopeStatusBar()->isVisible());
    qInfo("minimum size %d x %d", window->minimumSizeHint().width(), window->minimumSizeHint().height());
    // Goes to the build directory and not to the temporary one, so the picture is still there to
    // look at after the run.
    QVERIFY(window->grab().save(QStringLiteral(KESTRIX_BUILD_DIR "/scope-1024x560.png")));
}

void TestScopeWindow::longStatusTextsDoNotWidenTheWindow()
{
    std::unique_ptr<CScopeWindow> window = makeWindow();
    window->resize(1024, 560);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Taken while the status bar still has its short texts, to compare with after the long ones.
    const QSize minimum = window->minimumSizeHint();
    CScopeStatusBar *status = window->scopeStatusBar();
    // More than 400 characters, far wider than the 1024 pixels of the window in any readable font.
    const QString longest = QStringLiteral("cannot open the port /dev/serial/by-id/usb-a-very-long-name: ")
                            + QString(400, QLatin1Char('x'));
    status->setState(longest, true);
    CKestrixHost::Counts counts;
    // Counts of up to twelve digits, so the number fields are as wide as they are likely to get.
    counts.framesIn = 123456789012;
    counts.bytesIn = 99999999999;
    counts.framesDropped = 123456789;
    counts.bytesDropped = 987654321;
    status->showCounts(counts, 1234567);
    status->showLost(123456789, 987654);
    status->showHistory(12345.6, 987654321);
    // Layout requests are posted events. Without this the size would be compared before a text had
    // any chance to widen the window.
    QCoreApplication::processEvents();
    QCOMPARE(window->size(), QSize(1024, 560));
    QCOMPARE(window->minimumSizeHint().width(), minimum.width());
    // Cut, and whole in the tool tip.
    QCOMPARE(status->stateText(), longest);
    auto *state = status->findChild<QLabel *>(QStringLiteral("state"));
    // U+2026 is the ellipsis: the label holds the cut text, while stateText() still gives the
    // whole.
    QVERIFY(state->text().endsWith(QChar(0x2026)));
    QVERIFY(state->toolTip().contains(longest));
    // What is saved for the next start is the size it had.
    window->saveSettings();
    // Reads the same scope.ini, so a width wrongly saved from the long texts would come back here.
    std::unique_ptr<CScopeWindow> next = makeWindow();
    QVERIFY(next->width() <= 1024);
}

void TestScopeWindow::docksCloseAndComeBack()
{
    std::unique_ptr<CScopeWindow> window = makeWindow();
    window->resize(1280, 720);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QList<QDockWidget *> docks = window->findChildren<QDockWidget *>();
    QCOMPARE(docks.size(), 6);
    for (QDockWidget *dock : docks) {
        QVERIFY2(dock->features() & QDockWidget::DockWidgetClosable, qPrintable(dock->objectName()));
        // The View menu shows and hides each.
        QAction *toggle = dock->toggleViewAction();
        QVERIFY(window->menuBar()->findChildren<QMenu *>().constFirst()); // menus exist
        // isHidden() tells whether the dock itself was hidden or closed, which also suits one
        // whose parent is not showing. Taking the state first lets the loop serve docks that start
        // hidden: one that is shown goes to hidden and back, a hidden one to shown and back.
        const bool wasShown = !dock->isHidden();
        toggle->trigger();
        QCOMPARE(dock->isHidden(), wasShown);
        toggle->trigger();
        QCOMPARE(dock->isHidden(), !wasShown);
    }
    // The plot alone, and everything back as it was.
    auto *measurements = window->findChild<QDockWidget *>(QStringLiteral("measurementsDock"));
    // Has to hold before the plot is shown alone, or the same check at the end would prove nothing
    // about coming back.
    QVERIFY(measurements->isVisible());
    window->action(QStringLiteral("plotOnly"))->trigger();
    QVERIFY(window->isPlotOnly());
    // Lets the layout settle before visibility is read.
    QCoreApplication::processEvents();
    for (QDockWidget *dock : docks)
        QVERIFY(!dock->isVisible());
    for (QToolBar *bar : window->findChildren<QToolBar *>())
        QVERIFY(!bar->isVisible());
    QVERIFY(window->plot()->isVisible());
    // The same action both ways: a second trigger leaves the plot-only view.
    window->action(QStringLiteral("plotOnly"))->trigger();
    QCoreApplication::processEvents();
    QVERIFY(!window->isPlotOnly());
    QVERIFY(measurements->isVisible());
}

void TestScopeWindow::keysDoWhatTheMenusSay_data()
{
    // The rows below give plain literals; QTest's << turns a const char pointer into a QString,
    // which is what this column and the QFETCH of it need.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("pause") << "pause" << QKeySequence(Qt::Key_Space);
    QTest::newRow("full view") << "home" << QKeySequence(Qt::Key_Home);
    QTest::newRow("save picture") << "savePicture" << QKeySequence(Qt::CTRL | Qt::Key_S);
    QTest::newRow("record") << "record" << QKeySequence(Qt::CTRL | Qt::Key_R);
    QTest::newRow("help") << "help" << QKeySequence(Qt::Key_F1);
    QTest::newRow("quit") << "quit" << QKeySequence(Qt::CTRL | Qt::Key_Q);
    QTest::newRow("export the view") << "exportView" << QKeySequence(Qt::CTRL | Qt::Key_E);
    QTest::newRow("plot only") << "plotOnly" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P);
}

void TestScopeWindow::keysDoWhatTheMenusSay()
{
    QFETCH(QString, entry);
    QFETCH(QKeySequence, key);
    std::unique_ptr<CScopeWindow> window = makeWindow();
    QAction *action = window->action(entry);
    QVERIFY(action);
    QCOMPARE(action->shortcut(), key);
    // Each is in one of the menus.
    bool inMenu = false;
    // The search goes down through submenus too, so an action may sit at any depth under the menu
    // bar.
    for (QMenu *menu : window->menuBar()->findChildren<QMenu *>())
        inMenu = inMenu || menu->actions().contains(action);
    QVERIFY(inMenu);
    // The other rows end here, with the shortcut and the menu entry checked; their actions are not
    // triggered.
    if (entry != QLatin1String("pause"))
        return;
    // Pressed in the window, Space pauses; in a text field it is a space.
    window->show();
    // A shortcut with the usual window context fires only in the active window, so the key presses
    // below depend on this and on the wait after it.
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->plot()->setFocus();
    // Two presses, so both directions of the toggle are seen, and the plot is running again before
    // the text field is tried.
    QTest::keyClick(window->plot(), Qt::Key_Space);
    QVERIFY(window->plot()->isPaused());
    QTest::keyClick(window->plot(), Qt::Key_Space);
    QVERIFY(!window->plot()->isPaused());
    auto *hex = window->findChild<QLineEdit *>(QStringLiteral("hexEdit"));
    // Brings the dock to the front in case it lies behind another tab, so that its field can take
    // the focus.
    window->findChild<QDockWidget *>(QStringLiteral("sendDock"))->raise();
    hex->setFocus();
    // The text has a single space in it. Were the shortcut to take that key, the field would lack
    // the space and the plot would be paused; both are checked.
    QTest::keyClicks(hex, QStringLiteral("CA 01"));
    QCOMPARE(hex->text(), QStringLiteral("CA 01"));
    QVERIFY(!window->plot()->isPaused());
}

void TestScopeWindow::remembersTheThemeTheTriggerAndTheChannels()
{
    const QString settings = m_dir->filePath(QStringLiteral("remembered.ini"));
    {
        // The inner block destroys the first window before the second is made, so the two never
        // share the application's state.
        std::unique_ptr<CScopeWindow> first = makeWindow(settings);
        first->action(QStringLiteral("darkTheme"))->trigger();
        QVERIFY(ScopeTheme::isDark());
        SChannel supply;
        supply.name = QStringLiteral("Supply");
        supply.unit = QStringLiteral("V");
        supply.scale = 0.001;
        // Channels count from 0, so this is the third, the one called W3 by default.
        QVERIFY(first->plot()->channels().set(2, supply));
        CTrigger::Settings trigger;
        trigger.mode = CTrigger::Mode::Normal;
        trigger.channel = 2;
        trigger.edge = CTrigger::Edge::Falling;
        trigger.level = 1.5;
        trigger.position = 0.75;
        // Set through the bar but read back below from the plot's trigger, so the way from the bar
        // to the file and on to the plot is covered as a whole.
        first->triggerBar()->setSettings(trigger);
        first->saveSettings();
    }
    // Back to light first; that the theme is dark after the next line can then come only from the
    // settings file.
    ScopeTheme::apply(false);
    std::unique_ptr<CScopeWindow> second = makeWindow(settings);
    QVERIFY(ScopeTheme::isDark());
    QVERIFY(second->action(QStringLiteral("darkTheme"))->isChecked());
    // The label is made of the name and the unit in brackets, so one comparison covers both
    // fields.
    QCOMPARE(second->plot()->channels().at(2).label(), QStringLiteral("Supply (V)"));
    QCOMPARE(second->plot()->channels().at(2).scale, 0.001);
    const CTrigger::Settings trigger = second->plot()->trigger().settings();
    QCOMPARE(trigger.mode, CTrigger::Mode::Normal);
    QCOMPARE(trigger.channel, 2);
    QCOMPARE(trigger.edge, CTrigger::Edge::Falling);
    QCOMPARE(trigger.level, 1.5);
    QCOMPARE(trigger.position, 0.75);
    // The dark theme is the plot's ground.
    QCOMPARE(QApplication::palette().color(QPalette::Base), CScopePlot::CanvasColor);
}

void TestScopeWindow::aboutNamesTheVersionsAndLicences()
{
    // The path is handed in and looked for in the text.
    const QString about = ScopeHelp::aboutHtml(QStringLiteral("/opt/kestrix/lib/libkestrix.so.1"));
    for (const QString &part :
         {QStringLiteral("kestrix-scope 2."), QStringLiteral("/opt/kestrix/lib/libkestrix.so.1"),
          QStringLiteral("Qwt " QWT_VERSION_STR), QStringLiteral("Qwt License"), QStringLiteral("Qt " QT_VERSION_STR),
          QStringLiteral("Lesser General Public License"), QStringLiteral("MIT licence")})
        QVERIFY2(about.contains(part, Qt::CaseInsensitive), qPrintable(part));
    // --version says the same, as plain text.
    const QString version = ScopeHelp::versionText();
    // Only the major version is fixed here, so a minor release needs no change to the test.
    QVERIFY2(version.startsWith(QLatin1String("kestrix-scope 2.")), qPrintable(version));
    for (const QString &part :
         {QStringLiteral("MIT licence"), QStringLiteral("(LGPL-3.0)"), QStringLiteral("Qwt " QWT_VERSION_STR),
          QStringLiteral("LGPL-2.1 with the Qwt exceptions"), QStringLiteral("/usr/share/doc/kestrix-scope/copyright")})
        QVERIFY2(version.contains(part), qPrintable(part));
    // A path is text, not markup.
    QVERIFY(ScopeHelp::aboutHtml(QStringLiteral("/tmp/<b>x")).contains(QLatin1String("/tmp/&lt;b&gt;x")));
    const QString help = ScopeHelp::helpHtml();
    // These repeat keys from the table of keysDoWhatTheMenusSay_data. A shortcut that changes
    // there has to change here and in the help text.
    for (const char *key : {"Space", "Home", "Ctrl+S", "Ctrl+R", "F1", "Ctrl+Q"})
        QVERIFY2(help.contains(QLatin1String(key)), key);
}

void TestScopeWindow::wheelZoomsTowardsThePointer_data()
{
    QTest::addColumn<int>("angle"); // a notch is 120
    // Held as an int, which QTest can store without a metatype of its own, and turned back into
    // modifiers when the wheel event is built.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("timeZoomed");
    QTest::addColumn<bool>("valuesZoomed");
    QTest::addColumn<bool>("in");
    QTest::newRow("away from the user: in") << 120 << int(Qt::NoModifier) << true << true << true;
    QTest::newRow("towards the user: out") << -120 << int(Qt::NoModifier) << true << true << false;
    QTest::newRow("Ctrl: the time alone") << 120 << int(Qt::ControlModifier) << true << false << true;
    // With Shift the time axis has to stay exactly as it was, and with Ctrl the values' axis.
    QTest::newRow("Shift: the values alone") << 120 << int(Qt::ShiftModifier) << false << true << true;
}

void TestScopeWindow::wheelZoomsTowardsThePointer()
{
    QFETCH(int, angle);
    QFETCH(int, modifiers);
    QFETCH(bool, timeZoomed);
    QFETCH(bool, valuesZoomed);
    QFETCH(bool, in);
    // Declared before the panel that is given it, and so destroyed after it. 1024 leaves room for
    // the 250 frames of the ramp.
    CSampleHistory history(1024);
    fillRamp(history, 10);
    CPlotPanel panel(history);
    CScopePlot *plot = panel.plot();
    panel.resize(900, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    plot->setWindowSeconds(10);
    // Autoscale off and a fixed range, so that a change of the values' axis can come only from the
    // wheel.
    plot->setAutoscale(false);
    panel.setFixedRange(0, 10000);
    // With 10 as the newest time and a window of 10 s, the time axis runs from 0 to 10.
    plot->refresh(10);
    const QwtInterval time = plot->axisInterval(QwtPlot::xBottom);
    const QwtInterval values = plot->axisInterval(QwtPlot::yLeft);

    // At a quarter across and a quarter down the canvas.
    QWidget *canvas = plot->canvas();
    const QPointF at(canvas->width() / 4.0, canvas->height() / 4.0);
    // Taken before the event, while the scales are still the old ones: about 2.5 s and about 7500
    // for these ranges.
    const double timeAt = plot->invTransform(QwtPlot::xBottom, at.x());
    const double valueAt = plot->invTransform(QwtPlot::yLeft, at.y());
    QWheelEvent wheel(at, canvas->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::KeyboardModifiers(modifiers), Qt::NoScrollPhase, false);
    // Sent straight to the canvas and handled before the call returns, so no event loop is needed.
    QApplication::sendEvent(canvas, &wheel);
    // Qwt keeps a newly set scale aside until the axes are updated; without this, axisInterval()
    // could still give the old interval.
    plot->updateAxes();

    const QwtInterval timeAfter = plot->axisInterval(QwtPlot::xBottom);
    const QwtInterval valuesAfter = plot->axisInterval(QwtPlot::yLeft);
    // An axis that should not zoom is compared exactly, bound by bound. For one that should, the
    // direction is checked and then the pointer's share of the axis.
    const auto check = [in](const QwtInterval &before, const QwtInterval &after, bool zoomed, double pointer) {
        if (!zoomed)
            return after.minValue() == before.minValue() && after.maxValue() == before.maxValue();
        // Narrower or wider, and what was under the pointer stays there.
        const bool way = in ? after.width() < before.width() : after.width() > before.width();
        // The share of the axis to the left of or below the pointer. With 0 to 10 and the pointer
        // at 2.5 it is 0.25; if a zoom halved the width it would have to give 1.25 to 6.25, where
        // 2.5 is again at 0.25. The tolerance is for rounding alone.
        const double before0 = (pointer - before.minValue()) / before.width();
        const double after0 = (pointer - after.minValue()) / after.width();
        return way && std::abs(before0 - after0) < 1e-9;
    };
    QVERIFY(check(time, timeAfter, timeZoomed, timeAt));
    QVERIFY(check(values, valuesAfter, valuesZoomed, valueAt));
    // A wheel zoom pauses the plot, or the next frames would move the view away from under the
    // pointer.
    QVERIFY(plot->isPaused());
    // The range fields show the values' axis as it is, not a capped copy.
    if (valuesZoomed) {
        // Compared as text through valueText(), so the fields have to be written in that same
        // format.
        QCOMPARE(panel.findChild<QLineEdit *>(QStringLiteral("rangeMin"))->text(), valueText(valuesAfter.minValue()));
        QCOMPARE(panel.findChild<QLineEdit *>(QStringLiteral("rangeMax"))->text(), valueText(valuesAfter.maxValue()));
    }
}

void TestScopeWindow::homeAndResumeGiveTheViewBack()
{
    CSampleHistory history(4096);
    fillRamp(history, 10);
    CPlotPanel panel(history);
    CScopePlot *plot = panel.plot();
    panel.resize(900, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    plot->setWindowSeconds(4);
    // A 4 s window that ends at 10 s: the time axis is 6 to 10, the view that Home has to give
    // back.
    plot->refresh(10);
    // Kept for the comparison after Home, when the same data at the same time must give the same
    // range.
    const QwtInterval autoscaled = plot->axisInterval(QwtPlot::yLeft);
    auto *autoscale = panel.findChild<QCheckBox *>(QStringLiteral("autoscale"));
    auto *home = panel.findChild<QWidget *>(QStringLiteral("home"));
    QVERIFY(autoscale->isChecked());
    // Nothing is zoomed yet, so there is nothing for Home to undo.
    QVERIFY(!home->isEnabled());

    // Zoomed in on values far beyond a word (as scaled values may be).
    const QPointF middle(plot->canvas()->width() / 2.0, plot->canvas()->height() / 2.0);
    plot->zoomAt(middle, 3, Qt::NoModifier);
    QVERIFY(plot->isZoomed() && plot->isPaused());
    // The zoom switches autoscale off, and the box has to show it; left on, it would fit the
    // values' axis again at the next refresh.
    QVERIFY(!autoscale->isChecked());
    QVERIFY(home->isEnabled());
    // A refresh must leave the zoomed range alone.
    plot->refresh(10);
    QVERIFY(plot->axisInterval(QwtPlot::yLeft).width() < autoscaled.width());

    // Home: running again, autoscaled again.
    QTest::mouseClick(home, Qt::LeftButton);
    QVERIFY(!plot->isZoomed());
    QVERIFY(!plot->isPaused());
    QVERIFY(autoscale->isChecked());
    // Autoscale works out its range during a refresh, so the axes are compared only after one.
    plot->refresh(10);
    QCOMPARE(plot->axisInterval(QwtPlot::yLeft), autoscaled);
    QCOMPARE(plot->axisInterval(QwtPlot::xBottom), QwtInterval(6, 10));

    // Paused by hand, zoomed, Home: paused still, on the view it had.
    panel.setPaused(true);
    // A running plot would move on to 7 to 11 here. Paused, it stays at 6 to 10, and that is the
    // view expected after Home.
    plot->refresh(11);
    // Ctrl zooms the time alone, by 2, so the 4 s in view become 2 s.
    plot->zoomAt(middle, 2, Qt::ControlModifier);
    QVERIFY(plot->axisInterval(QwtPlot::xBottom).width() < 4);
    plot->showFullView();
    plot->updateAxes();
    // The pause set by hand outlives Home, unlike the one that came with the zoom above.
    QVERIFY(plot->isPaused());
    QCOMPARE(plot->axisInterval(QwtPlot::xBottom), QwtInterval(6, 10));

    // Resume after a zoom: the values' axis as it was set, not as zoomed.
    panel.setAutoscale(false);
    // The range to come back to. The zoom by 4 below narrows it to 12500, and resuming has to
    // bring back 0 to 50000, on the axis and in the field.
    panel.setFixedRange(0, 50000);
    plot->zoomAt(middle, 4, Qt::NoModifier);
    panel.setPaused(false);
    plot->refresh(10);
    QCOMPARE(plot->axisInterval(QwtPlot::yLeft), QwtInterval(0, 50000));
    QCOMPARE(panel.findChild<QLineEdit *>(QStringLiteral("rangeMax"))->text(), QStringLiteral("50000"));
}

void TestScopeWindow::terminalFollowsTheNewestLine()
{
    // Opened after a while behind another tab, it shows the newest line.
    CTerminalView terminal;
    terminal.resize(500, 300);
    // Three times MaxLines, so the view is fed well past that number while it is still hidden.
    for (int i = 0; i < 3 * CTerminalView::MaxLines; ++i) {
        terminal.add(bytesIn(QByteArray::number(i) + '\n'));
        // Flushed once in 50 lines, so the text comes in batches; the flush after the loop brings
        // in what is left of the last one.
        if (i % 50 == 0)
            terminal.flush();
    }
    terminal.flush();
    terminal.show();
    QVERIFY(QTest::qWaitForWindowExposed(&terminal));
    auto *text = terminal.findChild<QPlainTextEdit *>();
    // Retried, because scroll ranges are settled in the event loop after the view is shown.
    QTRY_VERIFY(terminal.showsEnd());
    // Without a scroll range the end would be in view whatever the terminal did, and the check
    // above would mean nothing.
    QVERIFY(text->verticalScrollBar()->maximum() > 0);

    // As text, cleared, then a line long enough for a horizontal bar.
    terminal.setMode(CTerminalView::Mode::Text);
    // Takes the first push button that is found; a button added ahead of it in the view would be
    // clicked instead.
    terminal.findChild<QPushButton *>()->click();
    for (int i = 0; i < 200; ++i) {
        terminal.add(bytesIn(i == 100 ? QByteArray(400, 'x') + '\n' : QByteArray::number(i) + '\n'));
        terminal.flush();
        // Events are handled after each line, so the bar really comes while lines are still being
        // added.
        QCoreApplication::processEvents();
    }
    // Makes sure that the bar did come, since the following checks are about its effect.
    QVERIFY(text->horizontalScrollBar()->maximum() > 0);
    QTRY_VERIFY(terminal.showsEnd());
    QVERIFY(terminal.isFollowing());
    // Less room for the lines (a horizontal bar that comes, the dock made
    // smaller): the end stays in view.
    terminal.resize(500, 240);
    // The text gets its new height from the layout, so this waits for it before the end is looked
    // for.
    QTRY_COMPARE(text->height() < 240, true);
    QTRY_VERIFY(terminal.showsEnd());

    // Scrolled up by the user, it stays; back at the end, it follows again.
    text->verticalScrollBar()->setValue(10);
    QVERIFY(!terminal.isFollowing());
    terminal.add(bytesIn("more\n"));
    terminal.flush();
    QCoreApplication::processEvents();
    QCOMPARE(text->verticalScrollBar()->value(), 10);
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
    QVERIFY(terminal.isFollowing());
}

void TestScopeWindow::tableFollowsTheNewestRowBehindAnotherTab()
{
    // Declared before the view that shows it, so it is destroyed after the view.
    CEventTableModel model(CEventTableModel::Content::Frames, 1000, nullptr);
    CEventTableView table(&model);
    table.resize(500, 200);
    // One event serves for all the rows: what counts here is how many there are, not what they
    // say.
    SHostEvent frame = SHostEvent::now(SHostEvent::Kind::FrameIn);
    // Hidden, as behind another dock's tab, while frames come.
    for (int i = 0; i < 3000; ++i) {
        model.add(frame);
        // Published once in 100 frames, as a batch; the last 99 wait for the call after the loop.
        if (i % 100 == 0)
            model.publish();
    }
    model.publish();
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QTRY_VERIFY(table.showsEnd());
    // More rows than fit, so being at the end is not true by default.
    QVERIFY(table.verticalScrollBar()->maximum() > 0);
    // The top is as far from the newest row as can be. Following has to stop, and the frame added
    // next must leave the position at 0.
    table.verticalScrollBar()->setValue(0);
    QVERIFY(!table.isFollowing());
    model.add(frame);
    model.publish();
    QCOMPARE(table.verticalScrollBar()->value(), 0);
}

void TestScopeWindow::exportsWhatIsSeen()
{
    CSampleHistory history(1024);
    fillRamp(history, 10);
    CScopePlot plot(history);
    SChannel ramp;
    // The comma is there on purpose: it forces the name to be quoted in the CSV header.
    ramp.name = QStringLiteral("Ramp, fast");
    ramp.unit = QStringLiteral("mV");
    // With the offset, a word w is shown as w * 0.5 + 1.
    ramp.scale = 0.5;
    ramp.offset = 1;
    QVERIFY(plot.channels().set(0, ramp));
    plot.resize(800, 400);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    // Paused first, so that the refresh does not replace the 2 to 4 s set by hand with the running
    // window.
    plot.setPaused(true);
    plot.setAxisScale(QwtPlot::xBottom, 2, 4);
    plot.refresh(10);

    // The picture, as PNG and SVG, at the plot's size.
    QString error;
    const QString png = m_dir->filePath(QStringLiteral("plot.png"));
    QVERIFY2(PlotExport::save(plot, png, &error), qPrintable(error));
    // The picture is in device pixels, so the plot's size is multiplied by the screen's ratio.
    QCOMPARE(QImage(png).size(), plot.size() * plot.devicePixelRatioF());
    const QImage picture = PlotExport::picture(plot);
    // A picture whose canvas was left blank would be white in the middle.
    QVERIFY(picture.pixelColor(picture.width() / 2, picture.height() / 2) != QColor(Qt::white));
    const QString svg = m_dir->filePath(QStringLiteral("plot.svg"));
    QVERIFY2(PlotExport::save(plot, svg, &error), qPrintable(error));
    QFile drawing(svg);
    QVERIFY(drawing.open(QIODevice::ReadOnly));
    const QByteArray svgText = drawing.readAll();
    QVERIFY(svgText.contains("<svg"));
    QVERIFY(svgText.contains("Ramp, fast (mV)")); // the legend is in it
    // The directory does not exist and is not to be made: saving returns false and gives its
    // reason.
    QVERIFY(!PlotExport::save(plot, m_dir->filePath(QStringLiteral("none/plot.png")), &error));
    QVERIFY2(error.startsWith(QLatin1String("cannot write ")), qPrintable(error));

    // The frames in view as CSV: the channels' names, quoted where they
    // need it, and their values.
    const QString csv = m_dir->filePath(QStringLiteral("view.csv"));
    // The first frame at or after 2 s, which is number 50, as 50 / 25 is 2.
    const int first = history.lowerBound(2);
    // Just past 4 s, so that frame 100, at exactly 4 s, is still included. The bound is then 101
    // and is itself left out, which gives 101 - 50 = 51 rows.
    const int last = history.lowerBound(4.0001);
    QVERIFY2(FrameCsv::writeHistory(csv, history, first, last, plot.channels().all(), 0, &error), qPrintable(error));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Trimmed first, as the newline at the end would otherwise count as one more, empty row.
    const QList<QByteArray> rows = file.readAll().trimmed().split('\n');
    QCOMPARE(rows.size(), 1 + 51); // 2.00 s to 4.00 s at 25 frames a second
    QCOMPARE(rows.first(), QByteArray("time,seconds,data0,\"Ramp, fast (mV)\",W2,W3,W4,W5,W6,W7,W8"));
    // A plain split is enough for the numbers; the header could not be split so, with its comma
    // inside quotes.
    const QList<QByteArray> firstRow = rows.at(1).split(',');
    QCOMPARE(firstRow.at(1), QByteArray("2.000"));
    // Word 5000 of frame 50, times 0.5, plus 1, is 2501.
    QCOMPARE(firstRow.at(3), QByteArray::number(50 * 100 * 0.5 + 1)); // frame 50
    QCOMPARE(firstRow.at(4), QByteArray("7"));
    // Quotes inside a field are doubled, and the whole is then put in quotes.
    QCOMPARE(FrameCsv::field(QStringLiteral("a \"b\"")), QStringLiteral("\"a \"\"b\"\"\""));
}

void TestScopeWindow::channelsAreEditedInTheirTable()
{
    CChannels channels;
    CChannelsEditor editor(channels);
    QTableWidget *table = editor.table();
    // Typed in: taken, trimmed, and shown as kept.
    table->item(1, CChannelsEditor::Name)->setText(QStringLiteral("  Supply "));
    table->item(1, CChannelsEditor::Unit)->setText(QStringLiteral("V"));
    table->item(1, CChannelsEditor::Scale)->setText(QStringLiteral("0.0010"));
    table->item(1, CChannelsEditor::Signed)->setCheckState(Qt::Checked);
    QCOMPARE(channels.at(1).label(), QStringLiteral("Supply (V)"));
    QCOMPARE(channels.at(1).scale, 0.001);
    QVERIFY(channels.at(1).isSigned);
    // Typed as 0.0010 and shown as 0.001: the cell is rewritten from the number that was kept.
    QCOMPARE(table->item(1, CChannelsEditor::Scale)->text(), QStringLiteral("0.001"));
    QVERIFY(editor.reasonText().isEmpty());
    // Refused: put back, with the reason.
    table->item(1, CChannelsEditor::Name)->setText(QStringLiteral("=SUM(A1)"));
    QCOMPARE(channels.at(1).name, QStringLiteral("Supply"));
    QCOMPARE(table->item(1, CChannelsEditor::Name)->text(), QStringLiteral("Supply"));
    QVERIFY2(editor.reasonText().contains(QLatin1String("formula")), qPrintable(editor.reasonText()));
    table->item(1, CChannelsEditor::Scale)->setText(QStringLiteral("lots"));
    QCOMPARE(channels.at(1).scale, 0.001);
    QVERIFY2(editor.reasonText().contains(QLatin1String("not a number")), qPrintable(editor.reasonText()));
    // A number, but refused: with a scale of 0 a channel would show its offset whatever the word.
    table->item(1, CChannelsEditor::Scale)->setText(QStringLiteral("0"));
    QCOMPARE(channels.at(1).scale, 0.001);
    // Shown or hidden goes to the plot; a file loaded shows in the table.
    QSignalSpy shown(&editor, &CChannelsEditor::shownChanged);
    table->item(3, CChannelsEditor::Shown)->setCheckState(Qt::Unchecked);
    QCOMPARE(shown.count(), 1);
    // The signal's second argument is the new state, here hidden.
    QCOMPARE(shown.at(0).at(1).toBool(), false);
    CChannels::Set set = CChannels::standard();
    set[7].name = QStringLiteral("Spare");
    const QString path = m_dir->filePath(QStringLiteral("team.json"));
    // A separate set writes the file, so the edited one can get the new names only by loading it.
    CChannels other;
    other.setAll(set);
    QString error;
    QVERIFY(other.save(path, &error));
    QVERIFY2(editor.loadFile(path, &error), qPrintable(error));
    QCOMPARE(table->item(7, CChannelsEditor::Name)->text(), QStringLiteral("Spare"));
    // Loading replaces the whole set: the name Supply given above is gone, and the standard W2 is
    // back.
    QCOMPARE(table->item(1, CChannelsEditor::Name)->text(), QStringLiteral("W2"));
}

void TestScopeWindow::legendEditsAChannel()
{
    std::unique_ptr<CScopeWindow> window = makeWindow();
    window->resize(1280, 720);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // legend() returns Qwt's abstract legend; the cast gives null if another kind is in use.
    auto *legend = qobject_cast<QwtLegend *>(window->plot()->legend());
    QVERIFY(legend);
    // The third entry, double clicked: the channels dock comes up, editing
    // its name; the entry's click still shows or hides it as ever.
    const QList<QwtLegendLabel *> entries = legend->findChildren<QwtLegendLabel *>();
    QwtLegendLabel *third = nullptr;
    // Keeps the last match while going through the entries, and stays null if none is called W3.
    for (QwtLegendLabel *entry : entries)
        third = entry->data().title().text() == QLatin1String("W3") ? entry : third;
    QVERIFY(third);
    // As a double click comes: a click, then a press that is a double click.
    QTest::mouseClick(third, Qt::LeftButton);
    QTest::mouseDClick(third, Qt::LeftButton);
    auto *dock = window->findChild<QDockWidget *>(QStringLiteral("channelsDock"));
    QTRY_VERIFY(dock->isVisible());
    QTableWidget *table = window->channelsEditor()->table();
    QCOMPARE(table->currentRow(), 2);
    QCOMPARE(table->currentColumn(), int(CChannelsEditor::Name));
    // An item view makes its cell editors children of the viewport, so a line edit found there
    // means that the cell is open for editing.
    auto *editor = table->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor && editor->isVisible());
    QCOMPARE(editor->text(), QStringLiteral("W3"));
    // Whatever the single click did to the channel, it has to be shown once the double click is
    // over.
    QVERIFY(window->plot()->isChannelShown(2));
    // Renamed there, the legend says so.
    SChannel renamed = window->plot()->channels().at(2);
    renamed.name = QStringLiteral("Pressure");
    renamed.unit = QStringLiteral("kPa");
    QVERIFY(window->plot()->channels().set(2, renamed));
    // One entry for each channel still: renaming neither adds nor loses one.
    QVERIFY(window->plot()->findChildren<QwtLegendLabel *>().size() == CScopePlot::Channels);
    bool named = false;
    // Looked up afresh, since the legend may have made new labels and the pointers from before
    // need not be valid.
    for (QwtLegendLabel *entry : legend->findChildren<QwtLegendLabel *>())
        named = named || entry->data().title().text() == QLatin1String("Pressure (kPa)");
    QVERIFY(named);
}

// Makes the QApplication that the widgets need and runs the slots. The moc file is included after
// it because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TestScopeWindow)
#include "tst_scopewindow.moc"
