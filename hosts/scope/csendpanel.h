#ifndef CSENDPANEL_H
#define CSENDPANEL_H

#include "sendcommand.h"

#include <QTimer>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// What the user sends: a hex line, a frame (data byte and eight words; the
// library adds header, length and checksum), a packet (code and payload;
// the packet analyser adds the CRC), a text line with escapes. Every line is
// checked as it is typed: invalid text says why beneath it and disables its
// Send. The last thing sent can be repeated every N ms, and the history
// holds the last sends in the monitor's line form ("frame 0x10,...") to send
// again.
//
// Widgets a test reaches by object name: hexEdit, hexSend, hexReason,
// frameData, frameW1..frameW8, frameSend, packetCode, packetPayload,
// packetSend, packetReason, textEdit, textSend, textReason, repeat,
// repeatMs, history, historySend.
//
// Main thread only.
class CSendPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int HistorySize = 20;

    explicit CSendPanel(QWidget *parent = nullptr);

    QStringList history() const;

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
    void send(const SSendCommand &command, const QString &line);

    QLineEdit *m_hexEdit;
    QPushButton *m_hexSend;
    QLabel *m_hexReason;
    QSpinBox *m_frameData;
    std::array<QSpinBox *, 8> m_frameWords {};
    QLineEdit *m_packetCode;
    QLineEdit *m_packetPayload;
    QPushButton *m_packetSend;
    QLabel *m_packetReason;
    QLineEdit *m_textEdit;
    QPushButton *m_textSend;
    QLabel *m_textReason;
    QCheckBox *m_repeat;
    QSpinBox *m_repeatMs;
    QComboBox *m_history;

    QTimer m_repeatTimer;
    bool m_hasLast = false;
    SSendCommand m_last;
    QString m_lastLine;
};

#endif // CSENDPANEL_H
