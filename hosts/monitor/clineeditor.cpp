// SPDX-License-Identifier: MIT
#include "clineeditor.h"

namespace {

constexpr char EscapeKey = '\x1b';
constexpr char EraseLineKey = '\x15'; // Ctrl-U

bool isContinuationByte(char byte)
{
    return (static_cast<quint8>(byte) & 0xC0) == 0x80;
}

} // namespace

QStringList CLineEditor::feed(const QByteArray &keys)
{
    QStringList lines;
    for (const char key : keys) {
        const quint8 code = static_cast<quint8>(key);
        switch (m_escape) {
        case Escape::Started:
            // ESC [ and ESC O open a sequence; ESC and any other key is one key.
            m_escape = (key == '[' || key == 'O') ? Escape::Sequence : Escape::None;
            continue;
        case Escape::Sequence:
            // Parameters and intermediates until the final byte.
            if (code >= 0x40 && code <= 0x7E)
                m_escape = Escape::None;
            continue;
        case Escape::None:
            break;
        }
        if (key == '\n' || key == '\r') {
            if (!m_line.trimmed().isEmpty())
                lines.append(QString::fromUtf8(m_line));
            m_line.clear();
        } else if (key == '\x7f' || key == '\b') {
            eraseLastCharacter();
        } else if (key == EraseLineKey) {
            m_line.clear();
        } else if (key == EscapeKey) {
            m_escape = Escape::Started;
        } else if (key == '\t') {
            m_line.append(' ');
        } else if (code >= 0x20) {
            m_line.append(key);
        }
    }
    return lines;
}

void CLineEditor::eraseLastCharacter()
{
    // A character of several UTF-8 bytes goes as a whole.
    while (!m_line.isEmpty() && isContinuationByte(m_line.back()))
        m_line.chop(1);
    m_line.chop(1);
}
