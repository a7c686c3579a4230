// SPDX-License-Identifier: MIT
#include "cquitsignals.h"

#include <QMetaObject>

#include <mutex>

#include <windows.h>

namespace {

// Ctrl-C and Ctrl-Break, and the console window being closed. Windows calls
// the handler on a thread of its own.
std::mutex s_mutex;
CQuitSignals *s_instance = nullptr; // guarded by s_mutex
// Set once the instance is gone, and with it the run; kept to the end of the
// process, as a handler may still be waiting on it.
HANDLE s_ended = nullptr;

// Windows ends the process once the handler returns from a close, and allows
// it a few seconds: the run is given most of them to end and write its summary.
constexpr DWORD CloseWaitMs = 4000;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_instance)
            QMetaObject::invokeMethod(s_instance, &CQuitSignals::quitRequested, Qt::QueuedConnection);
    }
    if (event == CTRL_CLOSE_EVENT && s_ended)
        ::WaitForSingleObject(s_ended, CloseWaitMs);
    return TRUE;
}

} // namespace

CQuitSignals::CQuitSignals(QObject *parent)
    : QObject(parent)
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_instance = this;
    }
    s_ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

CQuitSignals::~CQuitSignals()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_instance = nullptr;
    }
    if (s_ended)
        ::SetEvent(s_ended);
    // Removed last: a close that came meanwhile still waits here for the event.
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
}
