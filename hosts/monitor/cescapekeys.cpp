// SPDX-License-Identifier: MIT
#include "cescapekeys.h"

#include <QRegularExpression>

// Splits typed keys into bytes for the device and commands for the monitor, and turns a key's
// spelling into its control code and back. The split keeps m_escaped between calls, so an escape
// key that ends one read still makes the first key of the next a command.
QVector<CEscapeKeys::SAction> CEscapeKeys::feed(const QByteArray &keys)
{
    QVector<SAction> actions;
    const auto send = [&actions](const char *bytes, int size) {
        if (size <= 0)
            return;
        // An empty send marks a command, so bytes after one start a new action instead of joining
        // it.
        if (actions.isEmpty() || actions.last().send.isEmpty())
            actions.append({QByteArray(), 0});
        actions.last().send.append(bytes, size);
    };
    int run = 0; // the keys before this one that go as they are
    for (int i = 0; i < keys.size(); ++i) {
        const char key = keys.at(i);
        if (m_escaped) {
            m_escaped = false;
            // The run restarts past this key, which is dealt with here: "ab", Ctrl-T, "cd" gives
            // send "ab", command c, send "d".
            run = i + 1;
            if (key == m_key)
                send(&m_key, 1);
            else
                actions.append({QByteArray(), key});
        } else if (key == m_key) {
            send(keys.constData() + run, i - run);
            m_escaped = true;
            run = i + 1;
        }
    }
    if (!m_escaped)
        send(keys.constData() + run, keys.size() - run);
    return actions;
}

QString CEscapeKeys::name(char key)
{
    // A control code lies 64 below its capital letter: 0x14 + 0x40 is 0x54, T.
    return QStringLiteral("Ctrl-%1").arg(QLatin1Char(static_cast<char>(key + '@')));
}

bool CEscapeKeys::parse(const QString &given, char *key, QString *error)
{
    static const QRegularExpression form(QStringLiteral("^(?:\\^|c-|ctrl-|ctrl\\+)?([a-z])$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(given.trimmed());
    if (!match.hasMatch()) {
        *error = QStringLiteral("--escape is Ctrl and a letter (t, ^T, C-t or ctrl-t), not \"%1\"").arg(given);
        return false;
    }
    // Lower case, as the list and the sum below expect: T becomes t, and 116 - 97 + 1 is 20,
    // Ctrl-T.
    const char letter = match.captured(1).toLower().at(0).toLatin1();
    // Keys that a terminal cannot do without: the erase key, Tab, the line
    // ends, and the two that interrupt or suspend what runs on the device.
    if (QByteArray("cdhijmz").contains(letter)) {
        *error = QStringLiteral("--escape %1 would take Ctrl-%2 from the device: it erases, ends a line, "
                                "interrupts or suspends there")
                     .arg(given)
                     .arg(QLatin1Char(static_cast<char>(letter - 'a' + 'A')));
        return false;
    }
    *key = static_cast<char>(letter - 'a' + 1);
    return true;
}
