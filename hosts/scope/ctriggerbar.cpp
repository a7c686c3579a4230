// SPDX-License-Identifier: MIT
#include "ctriggerbar.h"

#include "cchannels.h"
#include "celidedlabel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

// Moves trigger settings between the toolbar's widgets and a CTrigger::Settings. A user's edit
// ends in changed(), which reads the widgets through settings() and emits the result; the level
// goes through applyLevel() first. setSettings() goes the other way and emits nothing: the combo
// boxes are connected to activated, which Qt sends for user choices alone, and the spin box is
// blocked. m_levelValue holds the level itself, the line edit its rounded text. The window's
// length has no widget, so settings() leaves windowSeconds at its default and the receiver must
// supply its own.
CTriggerBar::CTriggerBar(const CChannels &channels, QWidget *parent)
    : QToolBar(QStringLiteral("Trigger"), parent)
    , m_channels(channels)
    , m_mode(new QComboBox(this))
    , m_channel(new QComboBox(this))
    , m_edge(new QComboBox(this))
    , m_level(new QLineEdit(this))
    , m_position(new QDoubleSpinBox(this))
    , m_arm(new QPushButton(QStringLiteral("Arm"), this))
    , m_state(new CElidedLabel(this))
{
    setObjectName(QStringLiteral("triggerToolBar"));
    m_mode->setObjectName(QStringLiteral("triggerMode"));
    m_mode->addItems(
        {QStringLiteral("Off"), QStringLiteral("Auto"), QStringLiteral("Normal"), QStringLiteral("Single")});
    m_mode->setToolTip(QStringLiteral("Off: the view runs with the clock. Auto: a sweep at each crossing, running "
                                      "free while none comes. Normal: each sweep held until the next. Single: one "
                                      "sweep, then stopped until Arm."));
    m_channel->setObjectName(QStringLiteral("triggerChannel"));
    m_channel->setToolTip(QStringLiteral("The channel whose crossing starts a sweep"));
    m_channel->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_edge->setObjectName(QStringLiteral("triggerEdge"));
    m_edge->addItems({QStringLiteral("Rising"), QStringLiteral("Falling")});
    m_level->setObjectName(QStringLiteral("triggerLevel"));
    auto *validator = new QDoubleValidator(m_level);
    validator->setLocale(QLocale::c());
    m_level->setValidator(validator);
    m_level->setMaximumWidth(m_level->fontMetrics().horizontalAdvance(QStringLiteral("-000000.000")) + 12);
    m_level->setToolTip(QStringLiteral("The level, in the channel's unit; Enter applies it"));
    m_position->setObjectName(QStringLiteral("triggerPosition"));
    m_position->setRange(0, 100);
    m_position->setDecimals(0);
    m_position->setSuffix(QStringLiteral(" %"));
    // With tracking on, typing 25 would send 2 % and then 25 %; off, the value is sent once the
    // entry is finished.
    m_position->setKeyboardTracking(false);
    m_position->setToolTip(QStringLiteral("How much of the window lies before the crossing"));
    m_arm->setObjectName(QStringLiteral("triggerArm"));
    m_arm->setToolTip(QStringLiteral("Wait for the next crossing (Single: take one more sweep)"));
    m_state->setObjectName(QStringLiteral("triggerState"));
    m_state->setMinimumWidth(m_state->fontMetrics().horizontalAdvance(QStringLiteral("sweep 100 at 1000.000 s")));

    addWidget(new QLabel(QStringLiteral(" Trigger "), this));
    addWidget(m_mode);
    addWidget(new QLabel(QStringLiteral(" on "), this));
    addWidget(m_channel);
    addWidget(m_edge);
    addWidget(new QLabel(QStringLiteral(" at "), this));
    addWidget(m_level);
    addWidget(new QLabel(QStringLiteral(" "), this));
    addWidget(m_position);
    addWidget(new QLabel(QStringLiteral(" before "), this));
    addWidget(m_arm);
    addWidget(m_state);

    // The channel box must have its items before setSettings() selects one, since an index set on
    // an empty box does not take. Both calls come before the connections, so construction emits no
    // settingsChanged().
    updateChannels();
    setSettings(CTrigger::Settings());
    connect(&m_channels, &CChannels::changed, this, &CTriggerBar::updateChannels);
    connect(m_mode, QOverload<int>::of(&QComboBox::activated), this, &CTriggerBar::changed);
    connect(m_channel, QOverload<int>::of(&QComboBox::activated), this, &CTriggerBar::changed);
    connect(m_edge, QOverload<int>::of(&QComboBox::activated), this, &CTriggerBar::changed);
    connect(m_position, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &CTriggerBar::changed);
    connect(m_level, &QLineEdit::editingFinished, this, &CTriggerBar::applyLevel);
    connect(m_arm, &QPushButton::clicked, this, &CTriggerBar::armRequested);
}

CTrigger::Settings CTriggerBar::settings() const
{
    CTrigger::Settings settings;
    // The items' order in the constructor must follow enum Mode: Off 0, Auto 1, Normal 2, Single
    // 3.
    settings.mode = static_cast<CTrigger::Mode>(m_mode->currentIndex());
    // An empty box gives -1, which becomes channel 0.
    settings.channel = std::max(0, m_channel->currentIndex());
    settings.edge = m_edge->currentIndex() == 0 ? CTrigger::Edge::Rising : CTrigger::Edge::Falling;
    settings.level = m_levelValue;
    settings.position = m_position->value() / 100.0;
    return settings;
}

void CTriggerBar::setSettings(const CTrigger::Settings &settings)
{
    // valueChanged, unlike activated, also fires when code sets the value; unblocked, it would
    // echo the settings back through changed().
    const QSignalBlocker blockPosition(m_position);
    m_mode->setCurrentIndex(static_cast<int>(settings.mode));
    m_channel->setCurrentIndex(std::clamp(settings.channel, 0, CChannels::Count - 1));
    m_edge->setCurrentIndex(settings.edge == CTrigger::Edge::Rising ? 0 : 1);
    m_levelValue = std::isfinite(settings.level) ? settings.level : 0;
    m_level->setText(valueText(m_levelValue));
    // The box holds whole percents, so 0.333 is shown as 33 and settings() then returns 0.33.
    m_position->setValue(std::round(settings.position * 100));
    m_arm->setEnabled(settings.mode != CTrigger::Mode::Off);
}

void CTriggerBar::showState(const QString &text)
{
    m_state->setFullText(text);
}

QString CTriggerBar::stateText() const
{
    return m_state->fullText();
}

void CTriggerBar::updateChannels()
{
    // The selection is kept by index, so a renamed channel stays selected; clear() would lose it.
    // On the first call the empty box gives -1, which selects channel 0.
    const int current = std::max(0, m_channel->currentIndex());
    const QSignalBlocker block(m_channel);
    m_channel->clear();
    for (int c = 0; c < CChannels::Count; ++c)
        m_channel->addItem(m_channels.at(c).label());
    m_channel->setCurrentIndex(current);
}

void CTriggerBar::applyLevel()
{
    // editingFinished also comes when the focus merely leaves. Reading the text back then would
    // round the level: 1.23456789 is shown as 1.23457.
    if (!m_level->isModified())
        return;
    m_level->setModified(false);
    bool ok = false;
    const double level = m_level->text().toDouble(&ok);
    if (ok && std::isfinite(level))
        m_levelValue = level;
    // Text that did not parse is replaced by the last good level, and a good one is shown in the
    // usual form.
    m_level->setText(valueText(m_levelValue));
    changed();
}

void CTriggerBar::changed()
{
    m_arm->setEnabled(m_mode->currentIndex() != 0);
    emit settingsChanged(settings());
}
