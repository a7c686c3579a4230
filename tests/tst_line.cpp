// SPDX-License-Identifier: MIT
// The line's extension as a host sees it: asked of a tool from
// SerialPortCreate with qobject_cast, on pseudo-terminals, whose device side
// (the master) reads the attributes the tool set on the line.
#include "cptydevice.h"

#include <kestrix/ikestrixline.h>
#include <kestrix/kestrix.h>

#include <QMetaMethod>
#include <QtTest>

#include <memory>

#include <termios.h>

// Checks a serial tool's line settings, modem lines and break against a pseudo-terminal. A fresh
// device and tool are made before each test row; the test then drives the tool through the
// extension interface and compares what the master side reads back with a view computed from the
// requested settings. Error texts are compared word for word, so rewording a message in the
// library means changing the tables here. The refusal tests also check that a refused request
// leaves earlier state alone. Declaring the settings as a metatype lets them travel through the
// data tables' columns and QFETCH.
Q_DECLARE_METATYPE(SLineSettings)

namespace {

// Makes the smart pointer hand the tool back to SerialPortDelete, the counterpart of the
// SerialPortCreate it came from, instead of applying a plain delete to it. unique_ptr skips the
// deleter when it holds null.
struct ToolDeleter
{
    void operator()(IKestrix *tool) const { SerialPortDelete(tool); }
};
using Tool = std::unique_ptr<IKestrix, ToolDeleter>;

// Lets a table row state a whole line in one expression; flow control may be left out and is then
// None, so line(8, P::None, S::Two) is 8N2 without handshaking.
SLineSettings line(qint32 dataBits, SLineSettings::Parity parity, SLineSettings::StopBits stopBits,
                   SLineSettings::FlowControl flowControl = SLineSettings::FlowControl::None)
{
    SLineSettings settings;
    settings.dataBits = dataBits;
    settings.parity = parity;
    settings.stopBits = stopBits;
    settings.flowControl = flowControl;
    return settings;
}

using P = SLineSettings::Parity;
using S = SLineSettings::StopBits;
using F = SLineSettings::FlowControl;

// What the device side sees of the line, in the terms a pseudo-terminal
// keeps: stop bits and both kinds of flow control.
struct SDeviceView
{
    bool twoStopBits = false;
    bool rtsCts = false;
    bool xonXoff = false;
    bool eightBitsNoParity = false;

    // QCOMPARE needs this to compare two views. A field added to the struct has to be added here
    // too, or a difference in it would pass unnoticed.
    bool operator==(const SDeviceView &other) const
    {
        return twoStopBits == other.twoStopBits && rtsCts == other.rtsCts && xonXoff == other.xonXoff
               && eightBitsNoParity == other.eightBitsNoParity;
    }
};

// Reads the attributes afresh on each call, so it shows the line as it is at that moment. If the
// read fails, the view returned has all fields false; since expectedView always sets
// eightBitsNoParity, such a view can't match and the comparison fails.
SDeviceView deviceView(const CPtyDevice &device)
{
    struct termios attributes
    {
    };
    SDeviceView view;
    if (::tcgetattr(device.masterFd(), &attributes) != 0)
        return view;
    view.twoStopBits = attributes.c_cflag & CSTOPB;
    view.rtsCts = attributes.c_cflag & CRTSCTS;
    // Software flow control counts only with both directions on: IXON lets received XOFF pause
    // output, IXOFF sends it to pause input. One of the two alone reads as false.
    view.xonXoff = (attributes.c_iflag & IXON) && (attributes.c_iflag & IXOFF);
    // CSIZE is a mask over several bits, so the size is masked out and compared as a whole;
    // testing CS8 as a flag could match another size that shares a bit with it.
    view.eightBitsNoParity = (attributes.c_cflag & CSIZE) == CS8 && !(attributes.c_cflag & PARENB);
    return view;
}

SDeviceView expectedView(const SLineSettings &settings)
{
    SDeviceView view;
    view.twoStopBits = settings.stopBits == S::Two;
    view.rtsCts = settings.flowControl == F::RtsCts;
    view.xonXoff = settings.flowControl == F::XonXoff;
    // Fixed at true and not derived from the settings, so this view fits only settings with 8 data
    // bits and no parity. The tests pass it nothing else; a row with 7 data bits would need this
    // line changed.
    view.eightBitsNoParity = true;
    return view;
}

// Another program left the line at two stop bits, RTS/CTS and 7E1: what the
// next opener finds unless it sets the line itself.
void leaveLineAsAnotherProgramWould(const CPtyDevice &device)
{
    struct termios attributes
    {
    };
    QVERIFY(::tcgetattr(device.masterFd(), &attributes) == 0);
    // Bits are added to what was read, leaving the other attributes alone. Stop bits and both
    // kinds of flow control now differ from the default line, so a tool that opened without
    // writing them would be caught.
    attributes.c_cflag |= CSTOPB | CRTSCTS | PARENB;
    attributes.c_iflag |= IXON | IXOFF;
    QVERIFY(::tcsetattr(device.masterFd(), TCSANOW, &attributes) == 0);
}

} // namespace

class TestLine : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void theToolOffersTheExtension();
    void aHostOfIKestrixAloneGets8N1();
    void settingsReachTheDeviceSide_data();
    void settingsReachTheDeviceSide();
    void whatAPseudoTerminalCannotRunIsRefused_data();
    void whatAPseudoTerminalCannotRunIsRefused();
    void settingsOutOfRangeAreRefusedAsSuch_data();
    void settingsOutOfRangeAreRefusedAsSuch();
    void controlLinesAndBreakOnALineWithoutThem_data();
    void controlLinesAndBreakOnALineWithoutThem();

private:
    // Declared before the tool because members are destroyed in reverse order: the tool goes
    // first, while the device it may still have open exists.
    std::unique_ptr<CPtyDevice> m_device;
    Tool m_tool;
    // Borrowed: it points into the object m_tool owns and is valid only as long as that tool
    // lives, so init() fetches it again after each reset.
    IKestrixLine *m_line = nullptr;
};

// Qt Test calls this before each test function and again before each data row, so no settings,
// open port or error text carry over from one row to the next.
void TestLine::init()
{
    m_device = std::make_unique<CPtyDevice>();
    QVERIFY2(m_device->isValid(), qPrintable(m_device->errorString()));
    m_tool.reset(SerialPortCreate());
    QVERIFY(m_tool);
    m_line = qobject_cast<IKestrixLine *>(m_tool.get());
    QVERIFY(m_line);
}

void TestLine::theToolOffersTheExtension()
{
    // By its name, as a host that only loaded the library asks.
    QCOMPARE(static_cast<void *>(m_tool->qt_metacast(IKestrixLine_iid)), static_cast<void *>(m_line));
    QCOMPARE(m_line->lineSettings(), SLineSettings());
    const QMetaObject *notifier = m_line->lineSignals()->metaObject();
    // The lookup takes the normalized signature, with the type alone and no parameter name, and
    // gives -1 when there is no such signal. The name is checked separately below.
    const int index = notifier->indexOfSignal("controlLinesChanged(int)");
    QVERIFY(index >= 0);
    QCOMPARE(notifier->method(index).parameterNames(), QList<QByteArray> {"lines"});
    // The tool's own meta-object keeps IKestrix's signals and nothing more.
    QCOMPARE(m_tool->metaObject()->methodCount(), IKestrix::staticMetaObject.methodCount());
}

void TestLine::aHostOfIKestrixAloneGets8N1()
{
    leaveLineAsAnotherProgramWould(*m_device);
    // No setLineSettings call comes before this, so the open itself has to write the default
    // settings over what was left on the line.
    QVERIFY(m_tool->openPort(m_device->portName(), QStringLiteral("115200")));
    QCOMPARE(deviceView(*m_device), expectedView(SLineSettings()));
}

// All rows stay at 8 data bits without parity, which a pseudo-terminal runs, and each differs from
// the default in stop bits, flow control or both, so a setting that never arrived would show.
void TestLine::settingsReachTheDeviceSide_data()
{
    QTest::addColumn<SLineSettings>("settings");
    QTest::newRow("8N2") << line(8, P::None, S::Two);
    QTest::newRow("8N1 RTS/CTS") << line(8, P::None, S::One, F::RtsCts);
    QTest::newRow("8N2 XON/XOFF") << line(8, P::None, S::Two, F::XonXoff);
}

void TestLine::settingsReachTheDeviceSide()
{
    QFETCH(SLineSettings, settings);

    // At open, with the rate.
    QVERIFY(m_line->setLineSettings(settings));
    QVERIFY(m_tool->openPort(m_device->portName(), QStringLiteral("115200")));
    QCOMPARE(deviceView(*m_device), expectedView(settings));
    QCOMPARE(m_line->lineSettings(), settings);

    // While open, back to 8N1 and to them again; a reopen keeps them.
    QVERIFY2(m_line->setLineSettings(SLineSettings()), qPrintable(m_line->lineError()));
    QCOMPARE(deviceView(*m_device), expectedView(SLineSettings()));
    QVERIFY2(m_line->setLineSettings(settings), qPrintable(m_line->lineError()));
    QCOMPARE(deviceView(*m_device), expectedView(settings));
    QVERIFY(m_line->lineError().isEmpty());
    m_tool->closePort();
    // The rate differs from the first open while the settings aren't given again, which shows that
    // they're kept in the tool across closePort() and don't depend on the rate.
    QVERIFY(m_tool->openPort(m_device->portName(), QStringLiteral("9600")));
    QCOMPARE(deviceView(*m_device), expectedView(settings));
}

void TestLine::whatAPseudoTerminalCannotRunIsRefused_data()
{
    QTest::addColumn<SLineSettings>("settings");
    QTest::addColumn<QString>("reason");
    // Each asks for two stop bits as well, which a pseudo-terminal takes: a
    // refusal must leave the line as it was, not half changed.
    QTest::newRow("7 data bits") << line(7, P::None, S::Two)
                                 << QStringLiteral("the port does not take 7 data bits (it runs at 8)");
    QTest::newRow("5 data bits") << line(5, P::None, S::Two)
                                 << QStringLiteral("the port does not take 5 data bits (it runs at 8)");
    QTest::newRow("even parity") << line(8, P::Even, S::Two)
                                 << QStringLiteral("the port does not take even parity (it runs with no parity)");
    // Both the size and the parity are unacceptable here, and the reason names just the data bits:
    // the expected text fixes which of the two is reported.
    QTest::newRow("7E1, data bits first")
        << line(7, P::Even, S::Two) << QStringLiteral("the port does not take 7 data bits (it runs at 8)");
    QTest::newRow("mark parity") << line(8, P::Mark, S::Two)
                                 << QStringLiteral("the port does not take mark parity (it runs with no parity)");
    QTest::newRow("1.5 stop bits") << line(8, P::None, S::OneAndHalf)
                                   << QStringLiteral("the port does not take 1.5 stop bits (it runs at 1)");
}

void TestLine::whatAPseudoTerminalCannotRunIsRefused()
{
    QFETCH(SLineSettings, settings);
    QFETCH(QString, reason);

    // While open: refused, the line and its settings as they were.
    QVERIFY(m_tool->openPort(m_device->portName(), QStringLiteral("115200")));
    // On an open port the settings are tried at once, so the refusal comes from this call. On a
    // closed port, further down, the same settings are accepted and the refusal moves to openPort.
    QVERIFY(!m_line->setLineSettings(settings));
    QCOMPARE(m_line->lineError(), reason);
    QCOMPARE(m_line->lineSettings(), SLineSettings());
    QCOMPARE(deviceView(*m_device), expectedView(SLineSettings()));
    m_tool->closePort();

    // At open: closed, they wait for the next openPort, which refuses them
    // as it refuses a rate the driver does not make.
    QVERIFY(m_line->setLineSettings(settings));
    QVERIFY(m_line->lineError().isEmpty());
    QVERIFY(!m_tool->openPort(m_device->portName(), QStringLiteral("115200")));
    QCOMPARE(m_line->lineError(), reason);
    QVERIFY(!m_tool->isOpened());
    QVERIFY(!m_tool->sendByteArray("x"));

    // The line the port does take opens again.
    QVERIFY(m_line->setLineSettings(SLineSettings()));
    QVERIFY(m_tool->openPort(m_device->portName(), QStringLiteral("115200")));
    QVERIFY(m_line->lineError().isEmpty());
}

void TestLine::settingsOutOfRangeAreRefusedAsSuch_data()
{
    QTest::addColumn<SLineSettings>("settings");
    QTest::addColumn<QString>("reason");
    // 9 and 4 lie just outside the accepted 5 to 8. The casts in the rows below make enum values
    // the settings don't define, and the reason quotes them as plain numbers.
    QTest::newRow("9 data bits") << line(9, P::None, S::One) << QStringLiteral("a line has 5 to 8 data bits, not 9");
    QTest::newRow("4 data bits") << line(4, P::None, S::One) << QStringLiteral("a line has 5 to 8 data bits, not 4");
    QTest::newRow("parity 7") << line(8, static_cast<P>(7), S::One) << QStringLiteral("there is no parity 7");
    QTest::newRow("stop bits -1") << line(8, P::None, static_cast<S>(-1))
                                  << QStringLiteral("there are no stop bits -1");
    QTest::newRow("flow control 3") << line(8, P::None, S::One, static_cast<F>(3))
                                    << QStringLiteral("there is no flow control 3");
}

void TestLine::settingsOutOfRangeAreRefusedAsSuch()
{
    QFETCH(SLineSettings, settings);
    QFETCH(QString, reason);
    // Chosen to differ from the default, so that keeping the previous settings can be told from
    // falling back to 8N1. The port is never opened here: a value out of range is refused even
    // while closed, unlike 7 data bits, which waits for the open.
    const SLineSettings kept = line(8, P::None, S::Two);
    QVERIFY(m_line->setLineSettings(kept));
    QVERIFY(!m_line->setLineSettings(settings));
    QCOMPARE(m_line->lineError(), reason);
    QCOMPARE(m_line->lineSettings(), kept);
}

void TestLine::controlLinesAndBreakOnALineWithoutThem_data()
{
    // What each operation says on a closed port, and on a pseudo-terminal,
    // which has no modem lines and no break to send.
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("reason");
    const QString noLines = QStringLiteral("this port has no modem lines");
    const QString closed = QStringLiteral("the port is not open");
    // Five operations, each open and closed, give ten rows. The reason depends on the port's state
    // alone, not on the operation.
    for (const QString &operation : {QStringLiteral("dtr on"), QStringLiteral("dtr off"), QStringLiteral("rts on"),
                                     QStringLiteral("rts off"), QStringLiteral("lines")}) {
        QTest::addRow("%s, open", qPrintable(operation)) << true << operation << noLines;
        QTest::addRow("%s, closed", qPrintable(operation)) << false << operation << closed;
    }
    // The expected text differs from the one for DTR and RTS on the same port: CTS is refused for
    // its direction, not for the lack of modem lines.
    QTest::newRow("cts on") << true << QStringLiteral("cts on")
                            << QStringLiteral("CTS is the device's to set, not the host's");
    QTest::newRow("break, open") << true << QStringLiteral("break 250")
                                 << QStringLiteral(
                                        "this port ignores a break (a pseudo-terminal has no line to hold low)");
    QTest::newRow("break, closed") << false << QStringLiteral("break 250") << closed;
    // 0 and 10001 sit just outside the accepted 1 to 10000. The port is open, yet the reason is
    // the range and not the pseudo-terminal's, so the duration is judged first.
    QTest::newRow("break of 0 ms") << true << QStringLiteral("break 0")
                                   << QStringLiteral("a break lasts 1 to 10000 ms, not 0");
    QTest::newRow("break of 10001 ms") << true << QStringLiteral("break 10001")
                                       << QStringLiteral("a break lasts 1 to 10000 ms, not 10001");
}

void TestLine::controlLinesAndBreakOnALineWithoutThem()
{
    QFETCH(bool, open);
    QFETCH(QString, operation);
    QFETCH(QString, reason);
    if (open)
        QVERIFY(m_tool->openPort(m_device->portName(), QStringLiteral("115200")));

    // "dtr off" becomes the words "dtr" and "off", and "break 250" gives 250 as its last word.
    // "lines" is a single word and takes no argument.
    const QStringList words = operation.split(QLatin1Char(' '));
    // Starts as true so that the refusal checked at the end has to come from the call itself. In
    // the same way, the -1 below shows whether controlLines() wrote to its output on failure.
    bool done = true;
    int lines = -1;
    if (words.first() == QLatin1String("lines")) {
        done = m_line->controlLines(&lines);
        QCOMPARE(lines, -1); // untouched
    } else if (words.first() == QLatin1String("break")) {
        done = m_line->sendBreak(words.last().toInt());
    } else {
        // Any word other than "dtr" or "rts" ends up as CTS, so an operation added to the table
        // needs its own branch here.
        const IKestrixLine::ControlLine which = words.first() == QLatin1String("dtr")   ? IKestrixLine::Dtr
                                                : words.first() == QLatin1String("rts") ? IKestrixLine::Rts
                                                                                        : IKestrixLine::Cts;
        done = m_line->setControlLine(which, words.last() == QLatin1String("on"));
    }
    QVERIFY(!done);
    QCOMPARE(m_line->lineError(), reason);

    // Refused, and nothing else changed: bytes still flow.
    if (open) {
        QVERIFY(m_tool->sendByteArray("ok"));
        QCOMPARE(m_device->readExactly(2, 5000), QByteArray("ok"));
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLine)
#include "tst_line.moc"
