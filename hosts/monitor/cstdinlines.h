// SPDX-License-Identifier: MIT
#ifndef CSTDINLINES_H
#define CSTDINLINES_H

#include "clineeditor.h"
#include "terminal.h"

#include <QByteArray>
#include <QObject>

#include <memory>

// Lines typed on standard input (or piped into it), one signal each, without
// blocking the event loop. Stops quietly at the end of input or when there is
// no standard input at all.
//
// With Keys and a terminal on standard input, the terminal goes into key
// mode while this object lives and the line being typed is reported as it
// changes (typing()), for the monitor to show it; otherwise the terminal
// echoes it as usual. With Raw (the terminal view) there are no lines: what
// is read is handed on as it comes (keys()), and a terminal on standard
// input goes into raw mode.
//
// How standard input is read is the platform's: cstdinlines_posix.cpp
// watches it in the event loop, cstdinlines_win.cpp reads it on a thread of
// its own. Main thread only.
class CStdinLines : public QObject
{
    Q_OBJECT

public:
    enum class Input { Lines, Keys, Raw };

    explicit CStdinLines(Input input, QObject *parent = nullptr);
    ~CStdinLines() override;

signals:
    void line(const QString &line);
    void typing(const QString &text);
    void keys(const QByteArray &bytes); // Raw

private:
    // What was read, and the end of input.
    void take(const QByteArray &bytes);
    void takeEnd();
    void takeLines(const QByteArray &bytes);
    void takeKeys(const QByteArray &bytes);

    // Sets the terminal's mode for input; false when it stays as it is.
    bool enterMode(Input input);

    Input m_input = Input::Lines;
    std::unique_ptr<Terminal::CKeyMode> m_keyMode; // while keys are taken one by one
    CLineEditor m_editor; // in key mode
    QByteArray m_partial; // otherwise: the start of a line whose end has not come yet
};

#endif // CSTDINLINES_H
