// SPDX-License-Identifier: MIT
#include "csendpanel.h"

#include "celidedlabel.h"
#include "eventformat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

// A word or byte in hex as the tables show it: "0x" and capitals, every
// digit shown, and a box wide enough for all of them.
class HexSpinBox : public QSpinBox
{
public:
    // The digit count follows from the maximum: 0xFF gives two digits, 0xFFFF gives four. Both the
    // text shown and the length validate() allows depend on it.
    HexSpinBox(int maximum, QWidget *parent)
        : QSpinBox(parent)
        , m_digits(maximum > 0xFF ? 4 : 2)
    {
        setRange(0, maximum);
        setDisplayIntegerBase(16);
        setAccelerated(true);
        // The wheel and the arrow keys step it; without the buttons nine of
        // them fit a narrow dock.
        setButtonSymbols(QAbstractSpinBox::NoButtons);
        // Asked for last, because the hint depends on the range, the digits and the missing
        // buttons set up before it.
        setMinimumWidth(sizeHint().width());
    }

protected:
    // Pads with zeros to the full width, so 10 reads "0x0A" in a byte box and "0x000A" in a word
    // box. Only the digits are raised to capitals; the prefix is joined on afterwards and keeps
    // its small x.
    QString textFromValue(int value) const override
    {
        return QStringLiteral("0x") + QStringLiteral("%1").arg(value, m_digits, 16, QLatin1Char('0')).toUpper();
    }
    // Text without a number in it, such as a field just emptied, gives 0, which is inside the
    // range.
    int valueFromText(const QString &text) const override { return stripped(text).toInt(nullptr, 16); }
    QValidator::State validate(QString &text, int &) const override
    {
        const QString digits = stripped(text);
        // An empty field or a bare "0x" has to stay possible, or the user could not clear the box
        // and type a new value.
        if (digits.isEmpty())
            return QValidator::Intermediate;
        bool ok = false;
        const int value = digits.toInt(&ok, 16);
        // The length is checked besides the value: in a byte box "0x1FF" is too large, and "0x00A"
        // is refused for its third digit although 10 would fit.
        return ok && value >= minimum() && value <= maximum() && digits.size() <= m_digits ? QValidator::Acceptable
                                                                                           : QValidator::Invalid;
    }

private:
    // Shared by validate() and valueFromText() so that both read the same digits: "0x1A", "0X1a"
    // and " 1A " are all the same value. The prefix is optional when typing.
    static QString stripped(const QString &text)
    {
        QString digits = text.trimmed();
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            digits.remove(0, 2);
        return digits;
    }

    const int m_digits;
};

QSpinBox *hexSpin(const QString &name, int maximum, QWidget *parent)
{
    auto *spin = new HexSpinBox(maximum, parent);
    spin->setObjectName(name);
    return spin;
}

QPushButton *sendButton(const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(QStringLiteral("Send"), parent);
    button->setObjectName(name);
    return button;
}

QString hexText(const QByteArray &bytes)
{
    return EventFormat::hexBytes(bytes);
}

// The width is a minimum: hexWord(16, 4) gives "0x0010", but a value with more digits would not be
// cut. The boxes' ranges keep the values within the widths sendFrame() passes.
QString hexWord(int value, int digits)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// Builds the widgets, lays them out row by row, then connects them, and runs each check once at
// the end. The order matters: the preset packet code is set before its signal is connected, so
// only those last calls judge the initial texts.
CSendPanel::CSendPanel(QWidget *parent)
    : QWidget(parent)
    , m_hexEdit(new QLineEdit(this))
    , m_hexSend(sendButton(QStringLiteral("hexSend"), this))
    , m_frameData(hexSpin(QStringLiteral("frameData"), 0xFF, this))
    , m_packetCode(new QLineEdit(this))
    , m_packetPayload(new QLineEdit(this))
    , m_packetSend(sendButton(QStringLiteral("packetSend"), this))
    , m_textEdit(new QLineEdit(this))
    , m_textSend(sendButton(QStringLiteral("textSend"), this))
    , m_reason(new CElidedLabel(this))
    , m_repeat(new QCheckBox(QStringLiteral("Repeat every"), this))
    , m_repeatMs(new QSpinBox(this))
    , m_history(new QComboBox(this))
{
    m_hexEdit->setObjectName(QStringLiteral("hexEdit"));
    m_hexEdit->setPlaceholderText(QStringLiteral("CA 01 00 14 ..."));
    m_packetCode->setObjectName(QStringLiteral("packetCode"));
    m_packetCode->setPlaceholderText(QStringLiteral("code, hex"));
    m_packetCode->setText(QStringLiteral("0110"));
    m_packetCode->setMaximumWidth(80);
    m_packetPayload->setObjectName(QStringLiteral("packetPayload"));
    m_packetPayload->setPlaceholderText(QStringLiteral("payload, hex (may be empty)"));
    m_textEdit->setObjectName(QStringLiteral("textEdit"));
    m_textEdit->setPlaceholderText(QStringLiteral("text; C escapes: \\r \\n \\t \\\\ \\xHH \\NNN ..."));
    m_repeat->setObjectName(QStringLiteral("repeat"));
    m_repeat->setToolTip(QStringLiteral("Send the last thing sent again, every so many milliseconds"));
    m_repeatMs->setObjectName(QStringLiteral("repeatMs"));
    // From 10 ms to ten minutes; the lower bound also caps how often the repeat timer can ask for
    // a send.
    m_repeatMs->setRange(10, 600000);
    m_repeatMs->setValue(1000);
    m_repeatMs->setSuffix(QStringLiteral(" ms"));
    m_history->setObjectName(QStringLiteral("history"));
    m_history->setMinimumContentsLength(12);
    m_history->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto *historySend = new QPushButton(QStringLiteral("Send again"), this);
    historySend->setObjectName(QStringLiteral("historySend"));
    auto *frameSend = sendButton(QStringLiteral("frameSend"), this);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setVerticalSpacing(3);
    // The last item placed on a line advances the row, so a new line of controls must do the same
    // or the next one lands on top of it.
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("Hex"), this), row, 0);
    grid->addWidget(m_hexEdit, row, 1);
    grid->addWidget(m_hexSend, row++, 2);

    // The data byte and W1 to W8, three to a line: a narrow dock holds them.
    auto *frame = new QGridLayout;
    const auto place = [this, frame](int field, const QString &name, QWidget *box) {
        const int line = field / 3;
        const int column = 2 * (field % 3);
        frame->addWidget(new QLabel(name, this), line, column, Qt::AlignRight);
        frame->addWidget(box, line, column + 1);
    };
    place(0, QStringLiteral("data"), m_frameData);
    // Array index 0 is shown as W1 and placed as field 1, since field 0 is the data byte. Object
    // names count from 1 as well.
    for (int w = 0; w < 8; ++w) {
        m_frameWords[w] = hexSpin(QStringLiteral("frameW%1").arg(w + 1), 0xFFFF, this);
        place(w + 1, QStringLiteral("W%1").arg(w + 1), m_frameWords[w]);
    }
    // Column 6 holds nothing; it takes the spare width so that the boxes stay together at the
    // left.
    frame->setColumnStretch(6, 1);
    frame->setHorizontalSpacing(3);
    grid->addWidget(new QLabel(QStringLiteral("Frame"), this), row, 0);
    grid->addLayout(frame, row, 1);
    grid->addWidget(frameSend, row++, 2);

    auto *packet = new QHBoxLayout;
    packet->addWidget(new QLabel(QStringLiteral("code"), this));
    packet->addWidget(m_packetCode);
    packet->addWidget(new QLabel(QStringLiteral("payload"), this));
    packet->addWidget(m_packetPayload, 1);
    grid->addWidget(new QLabel(QStringLiteral("Packet"), this), row, 0);
    grid->addLayout(packet, row, 1);
    grid->addWidget(m_packetSend, row++, 2);

    grid->addWidget(new QLabel(QStringLiteral("Text"), this), row, 0);
    grid->addWidget(m_textEdit, row, 1);
    grid->addWidget(m_textSend, row++, 2);

    auto *repeat = new QHBoxLayout;
    repeat->addWidget(m_repeat);
    repeat->addWidget(m_repeatMs);
    repeat->addStretch();
    grid->addLayout(repeat, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("History"), this), row, 0);
    grid->addWidget(m_history, row, 1);
    grid->addWidget(historySend, row++, 2);
    // Always there, empty while everything typed is valid: nothing moves.
    m_reason->setObjectName(QStringLiteral("sendReason"));
    m_reason->setStyleSheet(QStringLiteral("color: #e05050;"));
    m_reason->setMinimumHeight(m_reason->fontMetrics().height());
    grid->addWidget(m_reason, row++, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    // By now the row is one past the reason line. This empty row takes the spare height and keeps
    // the controls at the top.
    grid->setRowStretch(row, 1);

    // textChanged also fires when code sets the text, so the Send buttons stay right whoever
    // changes a field.
    connect(m_hexEdit, &QLineEdit::textChanged, this, &CSendPanel::checkHex);
    connect(m_packetCode, &QLineEdit::textChanged, this, &CSendPanel::checkPacket);
    connect(m_packetPayload, &QLineEdit::textChanged, this, &CSendPanel::checkPacket);
    connect(m_textEdit, &QLineEdit::textChanged, this, &CSendPanel::checkText);
    connect(m_hexSend, &QPushButton::clicked, this, &CSendPanel::sendHex);
    // Return arrives here even while the Send button is disabled, which is why the send methods
    // parse the text again instead of relying on the button.
    connect(m_hexEdit, &QLineEdit::returnPressed, this, &CSendPanel::sendHex);
    connect(frameSend, &QPushButton::clicked, this, &CSendPanel::sendFrame);
    connect(m_packetSend, &QPushButton::clicked, this, &CSendPanel::sendPacket);
    connect(m_packetPayload, &QLineEdit::returnPressed, this, &CSendPanel::sendPacket);
    connect(m_textSend, &QPushButton::clicked, this, &CSendPanel::sendText);
    connect(m_textEdit, &QLineEdit::returnPressed, this, &CSendPanel::sendText);
    connect(historySend, &QPushButton::clicked, this, &CSendPanel::sendAgain);
    connect(m_repeat, &QCheckBox::toggled, this, [this](bool on) {
        // The first repeat comes one whole interval after the box is ticked, not at once.
        if (on)
            m_repeatTimer.start(m_repeatMs->value());
        else
            m_repeatTimer.stop();
    });
    connect(m_repeatMs, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int ms) {
        // Restarting counts the new interval from now. While Repeat is off the value just stays in
        // the box and is read when Repeat is ticked.
        if (m_repeatTimer.isActive())
            m_repeatTimer.start(ms);
    });
    connect(&m_repeatTimer, &QTimer::timeout, this, [this] {
        // With nothing sent yet the ticks pass without effect, and the timer keeps running, so
        // repeating begins by itself after the first send. The request takes the same signal as a
        // click, so a repeat gets no special path.
        if (m_hasLast)
            emit sendRequested(m_last, m_lastLine);
    });
    // Qt's default coarse timer may be off by about five percent, which would be some 50 ms at the
    // preset interval of 1000 ms.
    m_repeatTimer.setTimerType(Qt::PreciseTimer);

    // No signal has judged the initial texts, so these calls give each Send button its first
    // state.
    checkHex();
    checkPacket();
    checkText();
}

QString CSendPanel::reasonText() const
{
    return m_reason->fullText();
}

// All fields share one reason line, and m_reasonOf remembers whose reason it shows. The latest
// invalid field takes the line over; a field that turns valid or empty clears it only if the line
// is its own. So with a bad packet on show, typing valid hex leaves the packet's reason standing.
void CSendPanel::showCheck(bool valid, bool empty, const QString &what, const QString &reason, QPushButton *send,
                           QWidget *field)
{
    send->setEnabled(valid);
    // An empty field is no mistake to complain about, yet its button still follows the parser's
    // verdict.
    const bool shows = !valid && !empty;
    field->setToolTip(shows ? reason : QString());
    if (shows) {
        m_reason->setFullText(QStringLiteral("%1: %2").arg(what, reason));
        m_reasonOf = field;
    } else if (m_reasonOf == field) {
        m_reason->setFullText(QString());
        m_reasonOf = nullptr;
    }
}

// Newest first, the order in which sent() keeps the list.
QStringList CSendPanel::history() const
{
    QStringList lines;
    for (int i = 0; i < m_history->count(); ++i)
        lines.append(m_history->itemText(i));
    return lines;
}

// Parses only for the verdict and the reason; the command is thrown away and sendHex() parses
// anew. A field of blanks counts as empty.
void CSendPanel::checkHex()
{
    SSendCommand command;
    QString reason;
    const bool valid = parseSendHex(m_hexEdit->text(), &command, &reason);
    showCheck(valid, m_hexEdit->text().trimmed().isEmpty(), QStringLiteral("Hex"), reason, m_hexSend, m_hexEdit);
}

void CSendPanel::checkPacket()
{
    SSendCommand command;
    QString reason;
    // The two fields are joined into the one "code:payload" text the parser takes; an empty
    // payload gives "0110:".
    const QString line = m_packetCode->text() + QLatin1Char(':') + m_packetPayload->text();
    const bool valid = parseSendPacket(line, &command, &reason);
    // Emptiness is judged by the code alone, so a payload without a code shows no reason. The
    // reason and tool tip belong to the payload field, even when the code is what is wrong.
    showCheck(valid, m_packetCode->text().trimmed().isEmpty(), QStringLiteral("Packet"), reason, m_packetSend,
              m_packetPayload);
}

void CSendPanel::checkText()
{
    SSendCommand command;
    QString reason;
    const bool valid = parseSendText(m_textEdit->text(), &command, &reason);
    // Not trimmed, unlike the hex check: blanks are text that can be sent.
    showCheck(valid, m_textEdit->text().isEmpty(), QStringLiteral("Text"), reason, m_textSend, m_textEdit);
}

void CSendPanel::sendHex()
{
    SSendCommand command;
    // The line is made from the parsed bytes, not from what was typed, so different spellings of
    // the same bytes become one history entry.
    if (parseSendHex(m_hexEdit->text(), &command, nullptr))
        emit sendRequested(command, QStringLiteral("hex ") + hexText(command.bytes));
}

// Needs no parsing and cannot fail: the boxes hold the data byte to 0xFF and the words to 0xFFFF,
// so the casts lose nothing. The line lists nine fields, starting with "frame 0x10,0x0000" for a
// data byte of 16 and a first word of 0.
void CSendPanel::sendFrame()
{
    SSendCommand command;
    command.kind = SSendCommand::Kind::Frame;
    command.frame.m_data0 = static_cast<quint8>(m_frameData->value());
    QStringList fields {hexWord(m_frameData->value(), 2)};
    for (int w = 0; w < 8; ++w) {
        command.frame.m_words[w] = static_cast<quint16>(m_frameWords[w]->value());
        fields.append(hexWord(m_frameWords[w]->value(), 4));
    }
    emit sendRequested(command, QStringLiteral("frame ") + fields.join(QLatin1Char(',')));
}

void CSendPanel::sendPacket()
{
    SSendCommand command;
    const QString line = m_packetCode->text().trimmed() + QLatin1Char(':') + m_packetPayload->text().trimmed();
    // Here too the line comes from the parsed command: code 0x110 with the bytes 01 and AB becomes
    // "packet 0110:01AB".
    if (parseSendPacket(line, &command, nullptr))
        emit sendRequested(command, QStringLiteral("packet %1:%2")
                                        .arg(QStringLiteral("%1").arg(command.code, 4, 16, QLatin1Char('0')).toUpper(),
                                             QString::fromLatin1(command.bytes.toHex().toUpper())));
}

void CSendPanel::sendText()
{
    SSendCommand command;
    // The text goes into the line as typed, with its escapes unexpanded, so that sendAgain() can
    // parse it back.
    if (parseSendText(m_textEdit->text(), &command, nullptr))
        emit sendRequested(command, QStringLiteral("text ") + m_textEdit->text());
}

// The history holds lines, not commands, so each is parsed again. Every line a send method builds
// must therefore be one parseSendLine() reads; one it refuses, or an empty history, sends nothing.
void CSendPanel::sendAgain()
{
    SSendCommand command;
    const QString line = m_history->currentText();
    if (parseSendLine(line, &command, nullptr))
        emit sendRequested(command, line);
}

void CSendPanel::sent(const SSendCommand &command, const QString &line)
{
    m_last = command;
    m_lastLine = line;
    m_hasLast = true;
    // Newest first, each line once.
    const int existing = m_history->findText(line);
    // findText() matches the whole text and its case by default, so texts that differ only in
    // capitals keep separate entries. The old entry goes before the insert, while its index still
    // holds.
    if (existing >= 0)
        m_history->removeItem(existing);
    m_history->insertItem(0, line);
    // Send again takes the current entry, so after each send that is the newest one.
    m_history->setCurrentIndex(0);
    // The oldest entries are at the end: a 21st line pushes out the last.
    while (m_history->count() > HistorySize)
        m_history->removeItem(m_history->count() - 1);
}
