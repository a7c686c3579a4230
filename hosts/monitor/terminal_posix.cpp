// SPDX-License-Identifier: MIT
#include "terminal.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace Terminal {

bool outputTakesControls()
{
    const char *term = std::getenv("TERM");
    return ::isatty(STDOUT_FILENO) && term && *term && std::strcmp(term, "dumb") != 0;
}

int outputColumns()
{
    winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

namespace {

// The terminal's settings as they were, restored at the end and while the
// program is stopped. Written before the handlers are installed, read by them.
termios s_saved {};

void enterKeyMode()
{
    termios keys = s_saved;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &keys);
}

extern "C" void onStop(int);

void handle(int signal, void (*handler)(int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

// Ctrl-Z: the terminal as it was, then stop as the default action would.
extern "C" void onStop(int)
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &s_saved);
    handle(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP); // delivered once this handler returns
}

// Going on after a stop: keys again.
extern "C" void onContinue(int)
{
    handle(SIGTSTP, onStop);
    enterKeyMode();
}

} // namespace

CKeyMode::CKeyMode()
{
    // A background job that changed the terminal's settings would be stopped.
    if (!::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp())
        return;
    if (::tcgetattr(STDIN_FILENO, &s_saved) != 0)
        return;
    enterKeyMode();
    handle(SIGTSTP, onStop);
    handle(SIGCONT, onContinue);
    m_active = true;
}

CKeyMode::~CKeyMode()
{
    if (!m_active)
        return;
    handle(SIGTSTP, SIG_DFL);
    handle(SIGCONT, SIG_DFL);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &s_saved);
}

} // namespace Terminal
