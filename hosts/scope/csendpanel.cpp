#include "csendpanel.h"

#include <kestrix/ctransform.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

QLabel *reasonLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setStyleSheet(QStringLiteral("color: #c62828;"));
    label->setWordWrap(true);
    label->hide();
    return label;
}

QSpinBox *hexSpin(const QString &name, int maximum, QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(0, maximum);
    spin->setDisplayIntegerBase(16);
    spin->setPrefix(QStringLiteral("0x"));
    spin->setAccelerated(true);
    return spin;
}

QPushButton *sendButton(const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(QStringLiteral("Send"), parent);
    button->setObjectName(name);
    return button;
}

// Shows the reason and disables Send while the text is not valid; empty
// text disables Send and says nothing.
void showCheck(bool valid, bool empty, const QString &reason, QPushButton *send, QLabel *label)
{
    send->setEnabled(valid);
    label->setText(reason);
    label->setVisible(!valid && !empty);
}

QString hexText(const QByteArray &bytes)
{
    return CTransform().byteArrayToHexString(bytes);
}

} // namespace

CSendPanel::CSendPanel(QWidget *parent)
    : QWidget(parent)
    , m_hexEdit(new QLineEdit(this))
    , m_hexSend(sendButton(QStringLiteral("hexSend"), this))
    , m_hexReason(reasonLabel(QStringLiteral("hexReason"), this))
    , m_frameData(hexSpin(QStringLiteral("frameData"), 0xFF, this))
    , m_packetCode(new QLineEdit(this))
    , m_packetPayload(new QLineEdit(this))
    , m_packetSend(sendButton(QStringLiteral("packetSend"), this))
    , m_packetReason(reasonLabel(QStringLiteral("packetReason"), this))
    , m_textEdit(new QLineEdit(this))
    , m_textSend(sendButton(QStringLiteral("textSend"), this))
    , m_textReason(reasonLabel(QStringLiteral("textReason"), this))
    , m_repeat(new QCheckBox(QStringLiteral("Repeat the last send every"), this))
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
    m_repeatMs->setObjectName(QStringLiteral("repeatMs"));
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
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("Hex"), this), row, 0);
    grid->addWidget(m_hexEdit, row, 1);
    grid->addWidget(m_hexSend, row++, 2);
    grid->addWidget(m_hexReason, row++, 1);

    // Data byte and W1 to W4 on one line, W5 to W8 beneath.
    auto *frame = new QGridLayout;
    frame->addWidget(new QLabel(QStringLiteral("data"), this), 0, 0);
    frame->addWidget(m_frameData, 0, 1);
    for (int w = 0; w < 8; ++w) {
        m_frameWords[w] = hexSpin(QStringLiteral("frameW%1").arg(w + 1), 0xFFFF, this);
        const int line = w / 4;
        const int column = 2 + 2 * (w % 4);
        frame->addWidget(new QLabel(QStringLiteral("W%1").arg(w + 1), this), line, column, Qt::AlignRight);
        frame->addWidget(m_frameWords[w], line, column + 1);
    }
    frame->setColumnStretch(10, 1);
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
    grid->addWidget(m_packetReason, row++, 1);

    grid->addWidget(new QLabel(QStringLiteral("Text"), this), row, 0);
    grid->addWidget(m_textEdit, row, 1);
    grid->addWidget(m_textSend, row++, 2);
    grid->addWidget(m_textReason, row++, 1);

    auto *repeat = new QHBoxLayout;
    repeat->addWidget(m_repeat);
    repeat->addWidget(m_repeatMs);
    repeat->addStretch();
    grid->addLayout(repeat, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("History"), this), row, 0);
    grid->addWidget(m_history, row, 1);
    grid->addWidget(historySend, row++, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);

    connect(m_hexEdit, &QLineEdit::textChanged, this, &CSendPanel::checkHex);
    connect(m_packetCode, &QLineEdit::textChanged, this, &CSendPanel::checkPacket);
    connect(m_packetPayload, &QLineEdit::textChanged, this, &CSendPanel::checkPacket);
    connect(m_textEdit, &QLineEdit::textChanged, this, &CSendPanel::checkText);
    connect(m_hexSend, &QPushButton::clicked, this, &CSendPanel::sendHex);
    connect(m_hexEdit, &QLineEdit::returnPressed, this, &CSendPanel::sendHex);
    connect(frameSend, &QPushButton::clicked, this, &CSendPanel::sendFrame);
    connect(m_packetSend, &QPushButton::clicked, this, &CSendPanel::sendPacket);
    connect(m_packetPayload, &QLineEdit::returnPressed, this, &CSendPanel::sendPacket);
    connect(m_textSend, &QPushButton::clicked, this, &CSendPanel::sendText);
    connect(m_textEdit, &QLineEdit::returnPressed, this, &CSendPanel::sendText);
    connect(historySend, &QPushButton::clicked, this, &CSendPanel::sendAgain);
    connect(m_repeat, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_repeatTimer.start(m_repeatMs->value());
        else
            m_repeatTimer.stop();
    });
    connect(m_repeatMs, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int ms) {
        if (m_repeatTimer.isActive())
            m_repeatTimer.start(ms);
    });
    connect(&m_repeatTimer, &QTimer::timeout, this, [this] {
        if (m_hasLast)
            emit sendRequested(m_last, m_lastLine);
    });
    m_repeatTimer.setTimerType(Qt::PreciseTimer);

    checkHex();
    checkPacket();
    checkText();
}

QStringList CSendPanel::history() const
{
    QStringList lines;
    for (int i = 0; i < m_history->count(); ++i)
        lines.append(m_history->itemText(i));
    return lines;
}

void CSendPanel::checkHex()
{
    SSendCommand command;
    QString reason;
    const bool valid = parseSendHex(m_hexEdit->text(), &command, &reason);
    showCheck(valid, m_hexEdit->text().trimmed().isEmpty(), reason, m_hexSend, m_hexReason);
}

void CSendPanel::checkPacket()
{
    SSendCommand command;
    QString reason;
    const QString line = m_packetCode->text() + QLatin1Char(':') + m_packetPayload->text();
    const bool valid = parseSendPacket(line, &command, &reason);
    showCheck(valid, m_packetCode->text().trimmed().isEmpty(), reason, m_packetSend, m_packetReason);
}

void CSendPanel::checkText()
{
    SSendCommand command;
    QString reason;
    const bool valid = parseSendText(m_textEdit->text(), &command, &reason);
    showCheck(valid, m_textEdit->text().isEmpty(), reason, m_textSend, m_textReason);
}

void CSendPanel::sendHex()
{
    SSendCommand command;
    if (parseSendHex(m_hexEdit->text(), &command, nullptr))
        send(command, QStringLiteral("hex ") + hexText(command.bytes));
}

void CSendPanel::sendFrame()
{
    SSendCommand command;
    command.kind = SSendCommand::Kind::Frame;
    command.frame.m_data0 = static_cast<quint8>(m_frameData->value());
    QStringList fields {QStringLiteral("0x%1").arg(m_frameData->value(), 2, 16, QLatin1Char('0'))};
    for (int w = 0; w < 8; ++w) {
        command.frame.m_words[w] = static_cast<quint16>(m_frameWords[w]->value());
        fields.append(QStringLiteral("0x%1").arg(m_frameWords[w]->value(), 4, 16, QLatin1Char('0')));
    }
    send(command, QStringLiteral("frame ") + fields.join(QLatin1Char(',')));
}

void CSendPanel::sendPacket()
{
    SSendCommand command;
    const QString line = m_packetCode->text().trimmed() + QLatin1Char(':') + m_packetPayload->text().trimmed();
    if (parseSendPacket(line, &command, nullptr))
        send(command, QStringLiteral("packet ") + line);
}

void CSendPanel::sendText()
{
    SSendCommand command;
    if (parseSendText(m_textEdit->text(), &command, nullptr))
        send(command, QStringLiteral("text ") + m_textEdit->text());
}

void CSendPanel::sendAgain()
{
    SSendCommand command;
    const QString line = m_history->currentText();
    if (parseSendLine(line, &command, nullptr))
        send(command, line);
}

void CSendPanel::send(const SSendCommand &command, const QString &line)
{
    m_last = command;
    m_lastLine = line;
    m_hasLast = true;
    // Newest first, each line once.
    const int existing = m_history->findText(line);
    if (existing >= 0)
        m_history->removeItem(existing);
    m_history->insertItem(0, line);
    m_history->setCurrentIndex(0);
    while (m_history->count() > HistorySize)
        m_history->removeItem(m_history->count() - 1);
    emit sendRequested(command, line);
}
