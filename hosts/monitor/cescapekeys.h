// SPDX-License-Identifier: MIT
#ifndef CESCAPEKEYS_H
#define CESCAPEKEYS_H

#include <QByteArray>
#include <QString>
#include <QVector>

// Keys typed in the terminal view, as they go to the device, with the escape
// key (Ctrl-T unless --escape says otherwise) taken out: the key after it is
// a command for the monitor, and the escape key pressed twice sends it once.
// An escape key at the end of what was read waits for the next key.
//
// Plain code: no thread, no I/O.
class CEscapeKeys
{
public:
    static constexpr char DefaultKey = '\x14'; // Ctrl-T

    struct SAction
    {
        QByteArray send; // bytes for the device, or, when empty:
        char command = 0; // the key typed after the escape key
    };

    explicit CEscapeKeys(char escapeKey = DefaultKey)
        : m_key(escapeKey)
    {
    }

    // In the order typed; sends that follow each other are one action.
    QVector<SAction> feed(const QByteArray &keys);

    char key() const { return m_key; }
    // "Ctrl-T", for the help.
    static QString name(char key);
    // "t", "T", "^T", "C-t" or "ctrl-t": Ctrl and a letter, but for those a
    // device cannot be used without (Ctrl-C, -D, -Z; Backspace, Tab and the
    // line ends: Ctrl-H, -I, -J, -M); false with the reason.
    static bool parse(const QString &given, char *key, QString *error);

private:
    const char m_key;
    bool m_escaped = false; // the escape key came last
};

#endif // CESCAPEKEYS_H
