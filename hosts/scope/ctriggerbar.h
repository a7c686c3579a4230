// SPDX-License-Identifier: MIT
#ifndef CTRIGGERBAR_H
#define CTRIGGERBAR_H

#include "ctrigger.h"

#include <QToolBar>

class CChannels;
class CElidedLabel;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

// The trigger's settings as the user sets them: the mode (Off, Auto,
// Normal, Single), the channel by name, the edge, the level in the
// channel's unit, and where in the window the crossing sits; Arm for the
// next single sweep, and what the trigger is doing. It only shows and
// asks: settingsChanged() goes to the plot, which keeps the trigger.
//
// Widgets a test reaches by object name: triggerMode, triggerChannel,
// triggerEdge, triggerLevel, triggerPosition, triggerArm, triggerState.
//
// Main thread only.
class CTriggerBar : public QToolBar
{
    Q_OBJECT

public:
    explicit CTriggerBar(const CChannels &channels, QWidget *parent = nullptr);

    CTrigger::Settings settings() const;
    void setSettings(const CTrigger::Settings &settings);
    void showState(const QString &text);
    QString stateText() const;

signals:
    void settingsChanged(const CTrigger::Settings &settings);
    void armRequested();

private:
    void updateChannels();
    void applyLevel();
    void changed();

    const CChannels &m_channels;
    QComboBox *m_mode;
    QComboBox *m_channel;
    QComboBox *m_edge;
    QLineEdit *m_level;
    QDoubleSpinBox *m_position;
    QPushButton *m_arm;
    CElidedLabel *m_state;
    double m_levelValue = 0;
};

#endif // CTRIGGERBAR_H
