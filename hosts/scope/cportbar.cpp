// SPDX-License-Identifier: MIT
#include "cportbar.h"

#include "linesettingstext.h"
#include "portpresence.h"

#include <kestrixwire/networkportname.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <utility>

// Used both as the entry's text and as its data, so port() returns the same string whether it is
// picked or typed.
const QString CPortBar::SimulatedDevice = QStringLiteral("Simulated device");

namespace {

constexpr qint32 DefaultBaud = 115200;
// Holds DefaultBaud too, so setBaudRate() finds an entry to select at the start.
const qint32 CommonRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600, 1000000, 2000000, 3000000};

} // namespace

CPortBar::CPortBar(bool offerSimulatedDevice, QWidget *parent)
    : QWidget(parent)
    , m_offerSimulatedDevice(offerSimulatedDevice)
    , m_port(new QComboBox(this))
    , m_baud(new QComboBox(this))
    , m_refresh(new QPushButton(QStringLiteral("Refresh"), this))
    , m_openClose(new QPushButton(QStringLiteral("Open"), this))
    , m_reconnect(new QCheckBox(QStringLiteral("Reconnect"), this))
    , m_line(new QToolButton(this))
    , m_linePanel(new QFrame(this, Qt::Popup))
    , m_dataBits(new QComboBox(m_linePanel))
    , m_parity(new QComboBox(m_linePanel))
    , m_stopBits(new QComboBox(m_linePanel))
    , m_flow(new QComboBox(m_linePanel))
{
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setEditable(true);
    m_port->setInsertPolicy(QComboBox::NoInsert);
    m_port->setMinimumContentsLength(20); // room in a small window for the line's button too
    m_port->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_port->setToolTip(QStringLiteral("A port of this machine, a path typed in (a pseudo-terminal, a link), or a "
                                      "port across the network: rfc2217://HOST:PORT or tcp://HOST:PORT"));
    m_baud->setObjectName(QStringLiteral("baud"));
    m_baud->setEditable(true);
    m_baud->setInsertPolicy(QComboBox::NoInsert);
    m_baud->lineEdit()->setValidator(new QIntValidator(1, 100000000, m_baud));
    for (qint32 rate : CommonRates)
        m_baud->addItem(QString::number(rate));
    setBaudRate(DefaultBaud);
    m_openClose->setObjectName(QStringLiteral("openClose"));
    m_reconnect->setObjectName(QStringLiteral("reconnect"));
    m_reconnect->setChecked(true);
    m_reconnect->setToolTip(QStringLiteral("When the device goes away, wait for it and open it again"));

    addLineChoices();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(new QLabel(QStringLiteral("Port"), this));
    layout->addWidget(m_port, 1);
    layout->addWidget(m_refresh);
    layout->addWidget(new QLabel(QStringLiteral("Baud"), this));
    layout->addWidget(m_baud);
    layout->addWidget(m_line);
    layout->addWidget(m_openClose);
    layout->addWidget(m_reconnect);

    connect(m_refresh, &QPushButton::clicked, this, &CPortBar::refreshPorts);
    connect(m_openClose, &QPushButton::clicked, this, [this] {
        if (m_open)
            emit closeRequested();
        else
            requestOpen();
    });
    connect(m_reconnect, &QCheckBox::toggled, this, &CPortBar::reconnectChanged);
    // Enter in the port or baud field opens it, as Open does.
    for (QComboBox *field : {m_port, m_baud}) {
        connect(field->lineEdit(), &QLineEdit::returnPressed, this, [this] {
            if (!m_open)
                requestOpen();
        });
    }
    refreshPorts();
}

void CPortBar::addLineChoices()
{
    using P = SLineSettings::Parity;
    using S = SLineSettings::StopBits;
    using F = SLineSettings::FlowControl;
    for (int bits = 8; bits >= 5; --bits)
        m_dataBits->addItem(QString::number(bits), bits);
    const std::pair<const char *, P> parities[] = {{"None", P::None},
                                                   {"Even", P::Even},
                                                   {"Odd", P::Odd},
                                                   {"Mark", P::Mark},
                                                   {"Space", P::Space}};
    for (const auto &parity : parities)
        m_parity->addItem(QLatin1String(parity.first), static_cast<int>(parity.second));
    const std::pair<const char *, S> stops[] = {{"1", S::One}, {"1.5", S::OneAndHalf}, {"2", S::Two}};
    for (const auto &stop : stops)
        m_stopBits->addItem(QLatin1String(stop.first), static_cast<int>(stop.second));
    const std::pair<const char *, F> flows[] = {{"None", F::None},
                                                {"RTS/CTS (hardware)", F::RtsCts},
                                                {"XON/XOFF (software)", F::XonXoff}};
    for (const auto &flow : flows)
        m_flow->addItem(QLatin1String(flow.first), static_cast<int>(flow.second));
    m_dataBits->setObjectName(QStringLiteral("dataBits"));
    m_parity->setObjectName(QStringLiteral("parity"));
    m_stopBits->setObjectName(QStringLiteral("stopBits"));
    m_flow->setObjectName(QStringLiteral("flow"));
    for (QComboBox *choice : {m_dataBits, m_parity, m_stopBits, m_flow}) {
        connect(choice, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
            showLineSettings();
            if (!m_settingLine)
                emit lineSettingsChanged(lineSettings());
        });
    }

    auto *panel = new QFormLayout(m_linePanel);
    panel->addRow(QStringLiteral("Data bits"), m_dataBits);
    panel->addRow(QStringLiteral("Parity"), m_parity);
    panel->addRow(QStringLiteral("Stop bits"), m_stopBits);
    panel->addRow(QStringLiteral("Flow control"), m_flow);
    static_cast<QFrame *>(m_linePanel)->setFrameShape(QFrame::StyledPanel);
    m_line->setObjectName(QStringLiteral("line"));
    m_line->setToolTip(QStringLiteral("Data bits, parity, stop bits and flow control; changed while open too"));
    connect(m_line, &QToolButton::clicked, this, [this] {
        m_linePanel->adjustSize();
        m_linePanel->move(m_line->mapToGlobal(QPoint(0, m_line->height())));
        m_linePanel->show();
    });
    showLineSettings();
}

void CPortBar::showLineSettings()
{
    const SLineSettings settings = lineSettings();
    QString text = LineSettingsText::shortForm(settings);
    if (settings.flowControl == SLineSettings::FlowControl::RtsCts)
        text += QStringLiteral(" RTS/CTS");
    else if (settings.flowControl == SLineSettings::FlowControl::XonXoff)
        text += QStringLiteral(" XON/XOFF");
    m_line->setText(text);
}

SLineSettings CPortBar::lineSettings() const
{
    SLineSettings settings;
    settings.dataBits = m_dataBits->currentData().toInt();
    settings.parity = static_cast<SLineSettings::Parity>(m_parity->currentData().toInt());
    settings.stopBits = static_cast<SLineSettings::StopBits>(m_stopBits->currentData().toInt());
    settings.flowControl = static_cast<SLineSettings::FlowControl>(m_flow->currentData().toInt());
    return settings;
}

void CPortBar::setLineSettings(const SLineSettings &settings)
{
    m_settingLine = true;
    const auto choose = [](QComboBox *choice, int value) {
        const int index = choice->findData(value);
        if (index >= 0)
            choice->setCurrentIndex(index);
    };
    choose(m_dataBits, settings.dataBits);
    choose(m_parity, static_cast<int>(settings.parity));
    choose(m_stopBits, static_cast<int>(settings.stopBits));
    choose(m_flow, static_cast<int>(settings.flowControl));
    m_settingLine = false;
}

void CPortBar::refreshPorts()
{
    const QString current = port();
    m_port->clear();
    if (m_offerSimulatedDevice)
        m_port->addItem(SimulatedDevice, SimulatedDevice);
    for (const PortPresence::SPortDescription &description : PortPresence::availablePorts())
        m_port->addItem(PortPresence::text(description), description.location);
    for (const QString &network : qAsConst(m_recentNetworkPorts))
        m_port->addItem(network, network);
    if (!current.isEmpty())
        setPort(current);
}

void CPortBar::requestOpen()
{
    const QString chosen = port();
    rememberNetworkPort(chosen);
    emit openRequested(chosen, baudRate());
}

void CPortBar::rememberNetworkPort(const QString &port)
{
    if (!SNetworkPortName::isNetworkName(port) || m_recentNetworkPorts.value(0) == port)
        return;
    m_recentNetworkPorts.removeAll(port);
    m_recentNetworkPorts.prepend(port);
    while (m_recentNetworkPorts.size() > MaxRecentNetworkPorts)
        m_recentNetworkPorts.removeLast();
    refreshPorts();
}

void CPortBar::setRecentNetworkPorts(const QStringList &ports)
{
    m_recentNetworkPorts.clear();
    for (const QString &port : ports) {
        if (SNetworkPortName::isNetworkName(port) && !m_recentNetworkPorts.contains(port)
            && m_recentNetworkPorts.size() < MaxRecentNetworkPorts)
            m_recentNetworkPorts.append(port);
    }
    refreshPorts();
}

QString CPortBar::port() const
{
    // An entry of the list carries its location; typed text is the port itself.
    const int index = m_port->findText(m_port->currentText());
    if (index >= 0)
        return m_port->itemData(index).toString();
    return m_port->currentText().trimmed();
}

void CPortBar::setPort(const QString &port)
{
    rememberNetworkPort(port);
    const int index = m_port->findData(port);
    if (index >= 0)
        m_port->setCurrentIndex(index);
    else
        m_port->setEditText(port);
}

qint32 CPortBar::baudRate() const
{
    bool ok = false;
    // Text that is no number, or one beyond 32 bits such as 3000000000, fails the conversion and
    // gives 0.
    const qint32 rate = m_baud->currentText().trimmed().toInt(&ok);
    return ok && rate > 0 ? rate : 0;
}

void CPortBar::setBaudRate(qint32 baud)
{
    // Set first for rates outside the list: 250000 has no entry and stays as text, while 115200 is
    // then selected as well.
    m_baud->setEditText(QString::number(baud));
    const int index = m_baud->findText(QString::number(baud));
    if (index >= 0)
        m_baud->setCurrentIndex(index);
}

bool CPortBar::reconnect() const
{
    return m_reconnect->isChecked();
}

void CPortBar::setReconnect(bool on)
{
    m_reconnect->setChecked(on);
}

void CPortBar::setOpen(bool open)
{
    m_open = open;
    m_openClose->setText(open ? QStringLiteral("Close") : QStringLiteral("Open"));
    // Reconnect is left enabled, so it can be changed while a port is open.
    m_port->setEnabled(!open);
    m_baud->setEnabled(!open);
    m_refresh->setEnabled(!open);
}
