// SPDX-License-Identifier: MIT
#include "cstdinlines.h"

#include <QMutex>
#include <QMutexLocker>

#include <memory>
#include <thread>

#include <windows.h>

namespace {

// What the reading thread and the object share.
struct SReaderLink
{
    QMutex mutex;
    QObject *receiver = nullptr; // guarded by mutex; null once the object is gone
};

// A child of the object, so that it goes with it: from then on the thread
// finds nobody to hand its bytes to, and what it handed over and was not
// delivered yet goes with the receiver.
class CReceiver : public QObject
{
public:
    CReceiver(std::shared_ptr<SReaderLink> link, QObject *parent)
        : QObject(parent)
        , m_link(std::move(link))
    {
        QMutexLocker lock(&m_link->mutex);
        m_link->receiver = this;
    }

    ~CReceiver() override
    {
        QMutexLocker lock(&m_link->mutex);
        m_link->receiver = nullptr;
    }

private:
    const std::shared_ptr<SReaderLink> m_link;
};

} // namespace

CStdinLines::CStdinLines(Input mode, QObject *parent)
    : QObject(parent)
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE)
        return; // started without standard input
    enterMode(mode);
    auto link = std::make_shared<SReaderLink>();
    new CReceiver(link, this);
    // A ReadFile that waits on a console or a pipe cannot be called off
    // dependably, so the thread is not joined: once this object is gone it
    // ends at its next read, or with the process.
    std::thread([this, link, input] {
        char chunk[4096];
        for (;;) {
            DWORD n = 0;
            const bool read = ::ReadFile(input, chunk, sizeof chunk, &n, nullptr);
            // Ctrl-C aborts a console read; the input goes on.
            if (!read && ::GetLastError() == ERROR_OPERATION_ABORTED)
                continue;
            const bool end = !read || n == 0;
            const QByteArray bytes(chunk, end ? 0 : static_cast<int>(n));
            QMutexLocker lock(&link->mutex);
            if (!link->receiver)
                return;
            QMetaObject::invokeMethod(
                link->receiver,
                [this, bytes, end] {
                    if (end)
                        takeEnd();
                    else
                        take(bytes);
                },
                Qt::QueuedConnection);
            if (end)
                return;
        }
    }).detach();
}
