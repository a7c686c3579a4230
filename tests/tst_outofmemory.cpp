// SPDX-License-Identifier: MIT
// SerialPortCreate when memory runs out anywhere in the tool's construction:
// the host gets null, as the interface promises, rather than an exception
// through extern "C"; nothing is leaked and no thread is left running.
//
// This executable replaces the global operator new, so that the n-th
// allocation that the library's own code makes on the test's thread fails,
// for every n until the construction needs no more. The library is linked
// into the executable, so its allocations are those called from the
// executable's code. Allocations inside Qt are left alone: Qt's private
// constructors do not survive a failure of their own (QThreadPrivate's
// crashes when its QThreadData cannot be made), which no caller can mend.
#include <kestrix/kestrix.h>

#include "waituntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>

namespace {

thread_local bool t_failHere = false; // set on the test's thread while a failure is armed
std::atomic<long> g_allocationsBeforeFailure {-1}; // -1: none fails
std::atomic<long> g_liveBlocks {0};

int threadCount();

bool calledFromThisExecutable(const void *caller)
{
    Dl_info callerInfo {};
    Dl_info ownInfo {};
    return ::dladdr(caller, &callerInfo) && ::dladdr(reinterpret_cast<const void *>(&threadCount), &ownInfo)
           && callerInfo.dli_fbase == ownInfo.dli_fbase;
}

void *allocate(std::size_t size, const void *caller)
{
    if (t_failHere && g_allocationsBeforeFailure.load() >= 0 && calledFromThisExecutable(caller)
        && g_allocationsBeforeFailure-- == 0)
        throw std::bad_alloc();
    void *block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    ++g_liveBlocks;
    return block;
}

void release(void *block) noexcept
{
    if (!block)
        return;
    --g_liveBlocks;
    std::free(block);
}

int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

void *operator new(std::size_t size)
{
    return allocate(size, __builtin_return_address(0));
}
void *operator new[](std::size_t size)
{
    return allocate(size, __builtin_return_address(0));
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size, __builtin_return_address(0));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size, __builtin_return_address(0));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void operator delete(void *block) noexcept
{
    release(block);
}
void operator delete[](void *block) noexcept
{
    release(block);
}
void operator delete(void *block, std::size_t) noexcept
{
    release(block);
}
void operator delete[](void *block, std::size_t) noexcept
{
    release(block);
}
void operator delete(void *block, const std::nothrow_t &) noexcept
{
    release(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept
{
    release(block);
}

class TestOutOfMemory : public QObject
{
    Q_OBJECT

private slots:
    void createGivesNullWhereverMemoryRunsOut();
};

void TestOutOfMemory::createGivesNullWhereverMemoryRunsOut()
{
    // Once, for what Qt sets up on first use and keeps (the frame's meta
    // type, the thread machinery). Its workers take a moment to be gone.
    const int threadsBefore = threadCount();
    SerialPortDelete(SerialPortCreate());
    QVERIFY(waitUntil([&] { return threadCount() == threadsBefore; }));

    int failures = 0;
    for (long allocation = 0;; ++allocation) {
        const long blocksBefore = g_liveBlocks;
        g_allocationsBeforeFailure = allocation;
        t_failHere = true;
        IKestrix *tool = SerialPortCreate();
        t_failHere = false;
        const bool failed = g_allocationsBeforeFailure < 0;
        g_allocationsBeforeFailure = -1;

        if (!failed) {
            // The construction needed fewer allocations than this.
            QVERIFY(tool);
            SerialPortDelete(tool);
            break;
        }
        ++failures;
        QVERIFY2(!tool, qPrintable(QStringLiteral("allocation %1 failed, yet a tool came back").arg(allocation)));
        QVERIFY2(waitUntil([&] { return threadCount() == threadsBefore; }),
                 qPrintable(QStringLiteral("allocation %1: %2 threads left running")
                                .arg(allocation)
                                .arg(threadCount() - threadsBefore)));
        QVERIFY2(waitUntil([&] { return g_liveBlocks == blocksBefore; }),
                 qPrintable(QStringLiteral("allocation %1: %2 blocks leaked")
                                .arg(allocation)
                                .arg(g_liveBlocks - blocksBefore)));
    }
    qInfo("construction failed cleanly at each of the %d allocations of its own", failures);
    QVERIFY(failures > 0);
}

QTEST_GUILESS_MAIN(TestOutOfMemory)
#include "tst_outofmemory.moc"
