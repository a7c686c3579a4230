// SPDX-License-Identifier: MIT
#include "terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace Terminal {

bool outputTakesControls()
{
    const char *term = std::getenv("TERM");
    return ::isatty(STDOUT_FILENO) && term && *term && std::strcmp(term, "dumb") != 0;
}

bool outputIsTerminal()
{
    return ::isatty(STDOUT_FILENO);
}

namespace {

winsize outputSize()
{
    winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return {};
    return size;
}

} // namespace

int outputColumns()
{
    return outputSize().ws_col;
}

int outputRows()
{
    return outputSize().ws_row;
}

namespace {

// The terminal's settings as they were, restored at the end and while the
// program is stopped, and the ones of the mode. Written before the handlers
// are installed, read by them.
termios s_saved {};
termios s_mode {};

void enterMode()
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &s_mode);
}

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

bool inForeground()
{
    return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

// The parent of another process, from /proc; 0 when it cannot be read.
// Safe in a signal handler: plain system calls and no allocation.
pid_t parentOf(pid_t pid)
{
    char path[32] = "/proc/";
    char digits[16];
    int n = 0;
    for (pid_t rest = pid; rest > 0 && n < 15; rest /= 10)
        digits[n++] = static_cast<char>('0' + rest % 10);
    int at = 6;
    while (n > 0)
        path[at++] = digits[--n];
    std::memcpy(path + at, "/stat", 6);
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0)
        return 0;
    char stat[512];
    const ssize_t size = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (size <= 0)
        return 0;
    // "pid (name) state ppid ...": the name may hold anything, up to the last ')'.
    const char *field = nullptr;
    for (ssize_t i = 0; i < size; ++i) {
        if (stat[i] == ')')
            field = stat + i;
    }
    if (!field || field + 4 >= stat + size)
        return 0;
    pid_t parent = 0;
    for (const char *digit = field + 4; digit < stat + size && *digit >= '0' && *digit <= '9'; ++digit)
        parent = parent * 10 + (*digit - '0');
    return parent;
}

// Whether the system would stop this process group: it does not stop one
// that is orphaned, where no member has a parent in another group of the
// same session (a shell that could continue it). The members looked at are
// this process and its forebears in the group (a shell that ran it without
// job control of its own), which is what a shell starts.
bool canBeStopped()
{
    const pid_t group = ::getpgrp();
    const pid_t session = ::getsid(0);
    pid_t parent = ::getppid();
    for (int depth = 0; parent > 1 && depth < 64; ++depth) {
        if (::getpgid(parent) != group)
            return ::getsid(parent) == session;
        parent = parentOf(parent);
    }
    return false;
}

extern "C" void onStop(int)
{
    if (!canBeStopped())
        return; // the stop would not happen: the keys stay
    const int savedErrno = errno;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &s_saved);
    // Stopped here, as the default action would: the signal raised again
    // with this handler out of the way and unblocked, so that it is
    // delivered before the next line.
    handle(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    // Going on (or, should the system not have stopped it after all, never
    // stopped): the mode again, if the terminal is still this program's.
    handle(SIGTSTP, onStop);
    if (inForeground())
        enterMode();
    errno = savedErrno;
}

// Going on after a stop made by someone else (SIGSTOP): the mode again, but
// not from the background, where changing the terminal would stop it again.
extern "C" void onContinue(int)
{
    const int savedErrno = errno;
    if (inForeground())
        enterMode();
    errno = savedErrno;
}

} // namespace

CKeyMode::CKeyMode(Mode mode)
{
    // A background job that changed the terminal's settings would be stopped.
    if (!::isatty(STDIN_FILENO) || !inForeground())
        return;
    if (::tcgetattr(STDIN_FILENO, &s_saved) != 0)
        return;
    s_mode = s_saved;
    s_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    if (mode == Mode::Raw) {
        // What cfmakeraw does, but for the character size: keys as bytes,
        // output as written.
        s_mode.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
        s_mode.c_oflag &= static_cast<tcflag_t>(~OPOST);
        s_mode.c_lflag &= static_cast<tcflag_t>(~(ECHONL | ISIG | IEXTEN));
    }
    s_mode.c_cc[VMIN] = 1;
    s_mode.c_cc[VTIME] = 0;
    enterMode();
    // A program started with stops ignored (nohup, some launchers) keeps them so.
    struct sigaction before
    {
    };
    ::sigaction(SIGTSTP, nullptr, &before);
    if (before.sa_handler != SIG_IGN)
        handle(SIGTSTP, onStop);
    handle(SIGCONT, onContinue);
    m_active = true;
}

CKeyMode::~CKeyMode()
{
    if (!m_active)
        return;
    struct sigaction current
    {
    };
    ::sigaction(SIGTSTP, nullptr, &current);
    if (current.sa_handler != SIG_IGN)
        handle(SIGTSTP, SIG_DFL);
    handle(SIGCONT, SIG_DFL);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &s_saved);
}

} // namespace Terminal
