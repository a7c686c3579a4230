// SPDX-License-Identifier: MIT
#ifndef TERMINAL_H
#define TERMINAL_H

// The terminal the monitor runs in, as much as the monitor needs of it:
// terminal_posix.cpp, and terminal_win.cpp for the Windows console.
namespace Terminal {

// Standard output is a terminal that takes cursor controls: not a file or a
// pipe, and TERM is set and not "dumb".
bool outputTakesControls();
// Standard output is a terminal (or a console) at all, whatever TERM says.
bool outputIsTerminal();
// The width of the terminal on standard output in columns; 0 when unknown.
int outputColumns();
// Its height in rows; 0 when unknown.
int outputRows();

// While an instance lives, keys typed on the terminal on standard input reach
// the program one by one and are not echoed, so that the program can show
// what is typed itself. With Keys, Ctrl-C and the other signal keys still
// work; with Raw every key is a byte for the program, Ctrl-C, Ctrl-Z and
// Ctrl-S included, nothing is made of CR or LF either way, and output goes
// to the terminal as it is written. Nothing changes when standard input is
// no terminal or the program runs in the background.
//
// On POSIX, a stop (Ctrl-Z in Keys, a signal in either) gives the terminal
// back as it was, but only when the stop can happen: a process group that
// no shell of its session can continue (a tmux pane that runs the program
// with exec, ssh -t) is not stopped by the system, and keeps its keys. Once
// the program goes on (SIGCONT) in the foreground, its mode is back.
// One instance at a time; main thread only.
class CKeyMode
{
public:
    enum class Mode { Keys, Raw };

    explicit CKeyMode(Mode mode = Mode::Keys);
    ~CKeyMode();

    CKeyMode(const CKeyMode &) = delete;
    CKeyMode &operator=(const CKeyMode &) = delete;

    bool isActive() const { return m_active; }

private:
    bool m_active = false;
};

} // namespace Terminal

#endif // TERMINAL_H
