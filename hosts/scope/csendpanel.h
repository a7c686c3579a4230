// SPDX-License-Identifier: MIT
#ifndef CSENDPANEL_H
#define CSENDPANEL_H

#include "sendcommand.h"

#include <QTimer>
#include <QWidget>

#include <array>

class CElidedLabel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// What the user sends: a hex line, a frame (data byte and eight words, in
// hex; the library adds header, length and checksum), a packet (code and
// payload; the packet analyser adds the CRC), a text line with escapes.
// Every line is checked as it is typed: invalid text disables its Send and
// says why on the reason line at the bottom, which is always there, so that
// nothing moves while typing. The last thing sent can be repeated every N
// ms, and the history holds the last sends in the monitor's line form
// ("frame 0x10,...", hex in capitals as everywhere in the scope) to send
// again: only those the window sent (sent()), not those it refused.
//
// Widgets a test reaches by object name: hexEdit, hexSend, frameData,
// frameW1..frameW8, frameSend, packetCode, packetPayload, packetSend,
// textEdit, textSend, sendReason, repeat, repeatMs, history, historySend.
//
// Main thread only.
class CSendPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int HistorySize = 20;

    explicit CSendPanel(QWidget *parent = nullptr);

    QStringList history() const;
    QString reasonText() const;

    // The window sent it: it goes into the history, and is what Repeat sends.
    void sent(const SSendCommand &command, const QString &line);

signals:
    // `line` is the command in the monitor's line form, for the history.
    void sendRequested(const SSendCommand &command, const QString &line);

private:
    void checkHex();
    void checkPacket();
    void checkText();
    void sendHex();
    void sendFrame();
    void sendPacket();
    void sendText();
    void sendAgain();
    // The check of the field just edited: its Send, its tool tip and the
    // reason line.
    void showCheck(bool valid, bool empty, const QString &what, const QString &reason, QPushButton *send,
                   QWidget *field);

    QLineEdit *m_hexEdit;
    QPushButton *m_hexSend;
    QSpinBox *m_frameData;
    std::array<QSpinBox *, 8> m_frameWords {};
    QLineEdit *m_packetCode;
    QLineEdit *m_packetPayload;
    QPushButton *m_packetSend;
    QLineEdit *m_textEdit;
    QPushButton *m_textSend;
    CElidedLabel *m_reason;
    QWidget *m_reasonOf = nullptr; // the field whose reason the line shows
    QCheckBox *m_repeat;
    QSpinBox *m_repeatMs;
    QComboBox *m_history;

    QTimer m_repeatTimer;
    bool m_hasLast = false;
    SSendCommand m_last;
    QString m_lastLine;
};

#endif // CSENDPANEL_H
