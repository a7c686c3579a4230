// SPDX-License-Identifier: MIT
#ifndef CLINEEDITOR_H
#define CLINEEDITOR_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The line being typed, from keys as a terminal in key mode delivers them:
// printable keys add to it, Backspace takes the last character back, Ctrl-U
// empties it, Enter completes it; other control keys and the escape
// sequences of arrow and function keys are left out.
//
// Plain code: no thread, no I/O.
class CLineEditor
{
public:
    // The lines that these keys complete, without their end; empty ones are
    // left out.
    QStringList feed(const QByteArray &keys);
    // What has been typed of the next line so far.
    QString text() const { return QString::fromUtf8(m_line); }

private:
    enum class Escape { None, Started, Sequence };

    void eraseLastCharacter();

    QByteArray m_line; // UTF-8
    Escape m_escape = Escape::None;
};

#endif // CLINEEDITOR_H
