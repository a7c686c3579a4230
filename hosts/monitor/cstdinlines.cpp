// SPDX-License-Identifier: MIT
#include "cstdinlines.h"

// What comes in, however the platform reads it (cstdinlines_posix.cpp,
// cstdinlines_win.cpp).

CStdinLines::~CStdinLines() = default;

// Returns true only when the terminal really is in key or raw mode. The input kind is recorded
// first, because take() and takeEnd() choose by it even when no mode could be set.
bool CStdinLines::enterMode(Input input)
{
    m_input = input;
    if (input == Input::Lines)
        return false;
    m_keyMode = std::make_unique<Terminal::CKeyMode>(input == Input::Raw ? Terminal::CKeyMode::Mode::Raw
                                                                         : Terminal::CKeyMode::Mode::Keys);
    // Dropping the inactive mode makes take() fall back to whole lines for Keys; Raw still hands
    // its bytes on.
    if (!m_keyMode->isActive())
        m_keyMode.reset();
    return m_keyMode != nullptr;
}

void CStdinLines::take(const QByteArray &bytes)
{
    if (m_input == Input::Raw)
        emit keys(bytes); // from a terminal or not: the bytes are the keys
    else if (m_keyMode)
        takeKeys(bytes);
    else
        takeLines(bytes);
}

void CStdinLines::takeEnd()
{
    if (m_input == Input::Raw)
        return;
    // A last line without a newline still counts as a line.
    if (!m_partial.trimmed().isEmpty())
        emit line(QString::fromLocal8Bit(m_partial));
    m_partial.clear();
}

void CStdinLines::takeLines(const QByteArray &bytes)
{
    m_partial.append(bytes);
    int start = 0;
    int end = 0;
    // For "ab\ncd", "ab" is emitted, start becomes 3 and "cd" stays for the next read.
    while ((end = m_partial.indexOf('\n', start)) >= 0) {
        const QByteArray text = m_partial.mid(start, end - start);
        start = end + 1;
        if (!text.trimmed().isEmpty())
            emit line(QString::fromLocal8Bit(text));
    }
    m_partial.remove(0, start);
}

void CStdinLines::takeKeys(const QByteArray &bytes)
{
    const QString before = m_editor.text();
    for (const QString &typed : m_editor.feed(bytes))
        emit line(typed);
    // Compared once after the whole chunk, so several keys read together give one typing() at
    // most.
    if (m_editor.text() != before)
        emit typing(m_editor.text());
}
