// SPDX-License-Identifier: MIT
#ifndef TERMINAL_H
#define TERMINAL_H

// The terminal the monitor runs in, as much as the monitor needs of it:
// terminal_posix.cpp, and terminal_win.cpp for the Windows console.
namespace Terminal {

// Standard output is a terminal that takes cursor controls: not a file or a
// pipe, and TERM is set and not "dumb".
bool outputTakesControls();
// The width of the terminal on standard output in columns; 0 when unknown.
int outputColumns();

// While an instance lives, keys typed on the terminal on standard input reach
// the program one by one and are not echoed, so that the program can show
// what is typed itself; Ctrl-C and the other signal keys still work. Nothing
// changes when standard input is no terminal or the program runs in the
// background. On POSIX, Ctrl-Z gives the terminal back as it was until the
// program goes on. One instance at a time; main thread only.
class CKeyMode
{
public:
    CKeyMode();
    ~CKeyMode();

    CKeyMode(const CKeyMode &) = delete;
    CKeyMode &operator=(const CKeyMode &) = delete;

    bool isActive() const { return m_active; }

private:
    bool m_active = false;
};

} // namespace Terminal

#endif // TERMINAL_H
