// SPDX-License-Identifier: MIT
#include "clinesindicator.h"

#include "chostline.h"
#include "linesettingstext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// Shows a port's control lines as lamps and checkable buttons and turns clicks into requests to
// the line. One bit mask, read in portOpened() or brought by a LinesChanged event, sets all lamps
// and both output buttons; without a mask, everything is blanked with the reason as tool tip. A
// click on DTR or RTS ends in a fresh read, so the button shows the port's state and not the wish.
// The constructor leaves the widget in the closed state, and the break button works only after
// portOpened().
constexpr int MessageMs = 5000;

// A lamp's look: lit, dark, or blank (the line cannot be read).
enum class Lamp { On, Off, Unknown };

// Unknown leaves the switch for the return at the end. Its border of 1px and padding of 0px 1px
// add up to the 1px 2px padding of the filled looks, so a lamp keeps its size when its state
// changes.
QString lampStyle(Lamp lamp)
{
    switch (lamp) {
    case Lamp::On:
        return QStringLiteral("QLabel { background: #2e9d3a; color: white; border-radius: 3px; padding: 1px 2px; }");
    case Lamp::Off:
        return QStringLiteral("QLabel { background: #3a3a3a; color: #bbbbbb; border-radius: 3px; padding: 1px 2px; }");
    case Lamp::Unknown:
        break;
    }
    return QStringLiteral(
        "QLabel { color: #888888; border: 1px dashed #888888; border-radius: 3px; padding: 0px 1px; }");
}

} // namespace

CLinesIndicator::CLinesIndicator(CHostLine &line, QWidget *parent)
    : QWidget(parent)
    , m_line(line)
    , m_dtr(new QToolButton(this))
    , m_rts(new QToolButton(this))
    , m_break(new QToolButton(this))
{
    m_dtr->setText(QStringLiteral("DTR"));
    m_rts->setText(QStringLiteral("RTS"));
    m_break->setText(QStringLiteral("Break"));
    setObjectName(QStringLiteral("lines"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    setToolTip(QStringLiteral("The port's control lines: CTS, DSR, DCD and RI from the device; DTR and RTS"));
    for (const IKestrixLine::ControlLine input :
         {IKestrixLine::Cts, IKestrixLine::Dsr, IKestrixLine::Dcd, IKestrixLine::Ri}) {
        auto *lamp = new QLabel(LineSettingsText::lineName(input), this);
        lamp->setObjectName(LineSettingsText::lineName(input).toLower());
        lamp->setAlignment(Qt::AlignCenter);
        // The key is the line's bit itself, which lets show() test the mask with it directly.
        m_lamps.insert(input, lamp);
        layout->addWidget(lamp);
    }
    for (QToolButton *output : {m_dtr, m_rts}) {
        output->setObjectName(output->text().toLower());
        output->setCheckable(true);
        layout->addWidget(output);
    }
    m_break->setObjectName(QStringLiteral("break"));
    m_break->setToolTip(QStringLiteral("Hold the line low for %1 ms").arg(BreakMs));
    layout->addWidget(m_break);

    // clicked() comes from the user's click and not from setChecked(), so the refreshes in show()
    // and showUnknown() send nothing back to the port.
    connect(m_dtr, &QToolButton::clicked, this, [this](bool on) { setOutput(IKestrixLine::Dtr, on); });
    connect(m_rts, &QToolButton::clicked, this, [this](bool on) { setOutput(IKestrixLine::Rts, on); });
    connect(m_break, &QToolButton::clicked, this, &CLinesIndicator::sendBreak);
    portClosed();
}

void CLinesIndicator::portOpened()
{
    // Enabled before the read and whatever its result: a port that cannot tell its lines may still
    // take a break, and sendBreak() reports a refusal.
    m_break->setEnabled(true);
    int lines = 0;
    QString why;
    if (m_line.controlLines(&lines, &why))
        show(lines);
    else
        showUnknown(why);
}

void CLinesIndicator::portClosed()
{
    showUnknown(QStringLiteral("the port is not open"));
    m_break->setEnabled(false);
}

void CLinesIndicator::showChange(const SHostEvent &event)
{
    // Other kinds carry no line mask and are ignored, so the caller need not sort the events
    // first.
    if (event.kind == SHostEvent::Kind::LinesChanged)
        show(event.lines());
}

void CLinesIndicator::show(int lines)
{
    for (auto lamp = m_lamps.cbegin(); lamp != m_lamps.cend(); ++lamp) {
        // Any common bit counts as on: a mask of Cts | Dtr lights the CTS lamp here, checks DTR
        // below and leaves the others off.
        const bool on = lines & lamp.key();
        lamp.value()->setStyleSheet(lampStyle(on ? Lamp::On : Lamp::Off));
        lamp.value()->setToolTip(QStringLiteral("%1 is %2").arg(lamp.value()->text(), on ? "on" : "off"));
    }
    const std::pair<QToolButton *, IKestrixLine::ControlLine> outputs[] = {{m_dtr, IKestrixLine::Dtr},
                                                                           {m_rts, IKestrixLine::Rts}};
    for (const auto &output : outputs) {
        const bool on = lines & output.second;
        output.first->setEnabled(true);
        output.first->setChecked(on);
        output.first->setToolTip(QStringLiteral("%1 is %2: click to %3 it")
                                     .arg(output.first->text(), on ? "on" : "off", on ? "lower" : "raise"));
    }
}

void CLinesIndicator::showUnknown(const QString &why)
{
    for (QLabel *lamp : qAsConst(m_lamps)) {
        lamp->setStyleSheet(lampStyle(Lamp::Unknown));
        lamp->setToolTip(why);
    }
    for (QToolButton *output : {m_dtr, m_rts}) {
        output->setChecked(false);
        output->setEnabled(false);
        output->setToolTip(why);
    }
}

void CLinesIndicator::setOutput(IKestrixLine::ControlLine line, bool on)
{
    QString why;
    const QString name = LineSettingsText::lineName(line);
    if (m_line.setControlLine(line, on, &why))
        emit message(QStringLiteral("%1 %2").arg(name, on ? "on" : "off"), MessageMs);
    else
        emit message(QStringLiteral("%1 not set: %2").arg(name, why), MessageMs);
    // What the port runs, whatever was asked.
    portOpened();
}

void CLinesIndicator::sendBreak()
{
    QString why;
    if (m_line.sendBreak(BreakMs, &why))
        emit message(QStringLiteral("break of %1 ms sent").arg(BreakMs), MessageMs);
    else
        emit message(QStringLiteral("no break sent: %1").arg(why), MessageMs);
}
