// SPDX-License-Identifier: MIT
#include "terminal.h"

#include <windows.h>

namespace Terminal {

namespace {

bool consoleMode(DWORD handle, DWORD *mode)
{
    return ::GetConsoleMode(::GetStdHandle(handle), mode) != 0;
}

} // namespace

bool outputTakesControls()
{
    // A console takes cursor controls once it is asked to (Windows 10 and
    // later); a file or a pipe has no console mode.
    DWORD mode = 0;
    if (!consoleMode(STD_OUTPUT_HANDLE, &mode))
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
           || ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool outputIsTerminal()
{
    DWORD mode = 0;
    return consoleMode(STD_OUTPUT_HANDLE, &mode);
}

int outputColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

int outputRows()
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Bottom - info.srWindow.Top + 1;
}

namespace {

DWORD s_saved = 0; // the console's input mode as it was, restored at the end

} // namespace

CKeyMode::CKeyMode(Mode mode)
{
    if (!consoleMode(STD_INPUT_HANDLE, &s_saved))
        return; // no console on standard input
    // Keys one by one and not echoed, and arrow and function keys as the
    // escape sequences that the line editor leaves out and a device takes.
    // With Keys, Ctrl-C stays a signal (processed input); raw, it is a key.
    DWORD keys = (s_saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_VIRTUAL_TERMINAL_INPUT;
    if (mode == Mode::Raw)
        keys &= ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT);
    else
        keys |= ENABLE_PROCESSED_INPUT;
    m_active = ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), keys) != 0;
}

CKeyMode::~CKeyMode()
{
    if (m_active)
        ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), s_saved);
}

} // namespace Terminal
