// SPDX-License-Identifier: MIT
// Linked into the tests and the monitor of the ThreadSanitizer build only.
//
// Qt's QMutex::lock, tryLock and unlock are compiled into an uninstrumented
// libQt5Core, so ThreadSanitizer never sees them and reports a race on
// everything they guard. Calls from the executable (and, exported, from a
// library it loads) come to the definitions below, which tell it about the
// lock and call Qt's.
//
// Qt's calls to QMutex within libQt5Core itself are bound inside the library
// and never come here: the lock of each thread's posted-event list, the one
// QWaitCondition::wait unlocks and takes again, QThread's own. Where Qt's
// three functions start with the instructions this file knows, their first
// bytes are replaced at start-up by a jump to the same annotated functions,
// and the instructions moved out run from a small block of their own before
// the jump back into the rest. Elsewhere only the calls from outside
// libQt5Core are seen, and QWaitCondition::wait tells of its unlock and
// relock itself.
#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using LockFunction = void (*)(QMutex *);
using TryLockFunction = bool (*)(QMutex *, int);
using WaitFunction = bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer);
using WaitMsFunction = bool (*)(QWaitCondition *, QMutex *, unsigned long);

template <typename Function>
Function qtFunction(const char *mangledName)
{
    void *symbol = ::dlsym(RTLD_NEXT, mangledName);
    if (!symbol)
        __builtin_trap();
    return reinterpret_cast<Function>(symbol);
}

// What runs Qt's own code for each function: Qt's functions themselves, or
// once they are patched the blocks that hold their first instructions.
LockFunction qtLock;
TryLockFunction qtTryLock;
LockFunction qtUnlock;
bool qtCallsSeen = false; // Qt's own calls to QMutex come through here too

void lockAnnotated(QMutex *mutex)
{
    __tsan_mutex_pre_lock(mutex, 0);
    qtLock(mutex);
    __tsan_mutex_post_lock(mutex, 0, 0);
}

bool tryLockAnnotated(QMutex *mutex, int timeout)
{
    __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
    const bool locked = qtTryLock(mutex, timeout);
    __tsan_mutex_post_lock(mutex, locked ? __tsan_mutex_try_lock : __tsan_mutex_try_lock_failed, 0);
    return locked;
}

void unlockAnnotated(QMutex *mutex)
{
    __tsan_mutex_pre_unlock(mutex, 0);
    qtUnlock(mutex);
    __tsan_mutex_post_unlock(mutex, 0);
}

// x86-64: jmp *0(%rip) followed by the address, 14 bytes.
constexpr std::size_t JumpSize = 14;

std::uint8_t *putJump(std::uint8_t *at, const void *target)
{
    const std::uint8_t jump[6] = {0xff, 0x25, 0, 0, 0, 0};
    std::memcpy(at, jump, sizeof jump);
    const auto address = reinterpret_cast<std::uintptr_t>(target);
    std::memcpy(at + sizeof jump, &address, sizeof address);
    return at + JumpSize;
}

// One of Qt's functions: the bytes it must start with, how many of them
// (whole instructions, at least JumpSize) move to the block, and what the
// block runs after them before it jumps back to resumeAt in Qt's function.
struct SPatch
{
    const char *symbol;
    std::uint8_t expected[24];
    std::size_t expectedSize;
    std::size_t moved;
    std::uint8_t tail[8]; // after the moved bytes; no reference to where it runs
    std::size_t tailSize;
    std::size_t resumeAt;
    const void *annotated;
};

// As Debian's Qt 5.15 builds them: the fast path (a compare-and-swap of the
// mutex's word) at the start, then a jump to the slow path that no
// instruction moved out reaches by a relative offset.
const SPatch Patches[] = {
    // lock: xor eax; mov edx,1; lock cmpxchg; jne slow; ret; slow:
    {"_ZN6QMutex4lockEv",
     {0x31, 0xc0, 0xba, 0x01, 0x00, 0x00, 0x00, 0xf0, 0x48, 0x0f, 0xb1, 0x17, 0x75, 0x01, 0xc3},
     15,
     12,
     {0x75, 0x01, 0xc3}, // jne over the ret to the jump back; ret
     3,
     15,
     reinterpret_cast<const void *>(&lockAnnotated)},
    // tryLock: the same, then mov eax,1; ret on success
    {"_ZN6QMutex7tryLockEi",
     {0x31, 0xc0, 0xba, 0x01, 0x00, 0x00, 0x00, 0xf0, 0x48, 0x0f,
      0xb1, 0x17, 0x75, 0x06, 0xb8, 0x01, 0x00, 0x00, 0x00, 0xc3},
     20,
     12,
     {0x75, 0x06, 0xb8, 0x01, 0x00, 0x00, 0x00, 0xc3},
     8,
     20,
     reinterpret_cast<const void *>(&tryLockAnnotated)},
    // unlock: mov edx,1; xor ecx; mov rax,rdx; lock cmpxchg; then the rest
    {"_ZN6QMutex6unlockEv",
     {0xba, 0x01, 0x00, 0x00, 0x00, 0x31, 0xc9, 0x48, 0x89, 0xd0, 0xf0, 0x48, 0x0f, 0xb1, 0x0f},
     15,
     15,
     {},
     0,
     15,
     reinterpret_cast<const void *>(&unlockAnnotated)},
};

constexpr int PatchCount = sizeof Patches / sizeof Patches[0];

bool patchQtFunctions()
{
    std::uint8_t *functions[PatchCount];
    for (int i = 0; i < PatchCount; ++i) {
        functions[i] = static_cast<std::uint8_t *>(::dlsym(RTLD_NEXT, Patches[i].symbol));
        if (!functions[i] || std::memcmp(functions[i], Patches[i].expected, Patches[i].expectedSize) != 0)
            return false;
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    void *blocks = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (blocks == MAP_FAILED)
        return false;
    void *entries[PatchCount];
    auto *next = static_cast<std::uint8_t *>(blocks);
    for (int i = 0; i < PatchCount; ++i) {
        const SPatch &patch = Patches[i];
        entries[i] = next;
        std::memcpy(next, functions[i], patch.moved);
        std::memcpy(next + patch.moved, patch.tail, patch.tailSize);
        next = putJump(next + patch.moved + patch.tailSize, functions[i] + patch.resumeAt);
    }
    if (::mprotect(blocks, page, PROT_READ | PROT_EXEC) != 0)
        return false;
    qtLock = reinterpret_cast<LockFunction>(entries[0]);
    qtTryLock = reinterpret_cast<TryLockFunction>(entries[1]);
    qtUnlock = reinterpret_cast<LockFunction>(entries[2]);
    for (int i = 0; i < PatchCount; ++i) {
        const auto start = reinterpret_cast<std::uintptr_t>(functions[i]);
        auto *firstPage = reinterpret_cast<void *>(start & ~static_cast<std::uintptr_t>(page - 1));
        const std::size_t length = start + JumpSize - reinterpret_cast<std::uintptr_t>(firstPage);
        if (::mprotect(firstPage, length, PROT_READ | PROT_WRITE | PROT_EXEC) != 0)
            __builtin_trap(); // the blocks are in use already
        putJump(functions[i], Patches[i].annotated);
        ::mprotect(firstPage, length, PROT_READ | PROT_EXEC);
    }
    __builtin___clear_cache(reinterpret_cast<char *>(blocks), reinterpret_cast<char *>(next));
    return true;
}

// Before main() and before any thread: no lock is held while the bytes change.
__attribute__((constructor)) void seeQtsOwnLocks()
{
    qtLock = qtFunction<LockFunction>("_ZN6QMutex4lockEv");
    qtTryLock = qtFunction<TryLockFunction>("_ZN6QMutex7tryLockEi");
    qtUnlock = qtFunction<LockFunction>("_ZN6QMutex6unlockEv");
    qtCallsSeen = patchQtFunctions();
    if (!qtCallsSeen)
        std::fputs("qmutex_tsan: libQt5Core's QMutex is not as expected; its own locks stay unseen\n", stderr);
}

// Without Qt's own calls: the unlock and the relock inside the wait. Qt
// refuses to wait on a recursive mutex (it returns false at once and leaves
// the mutex as it was) and on none.
template <typename Wait>
bool waitAnnotated(QMutex *mutex, Wait wait)
{
    if (qtCallsSeen || !mutex || mutex->isRecursive())
        return wait();
    __tsan_mutex_pre_unlock(mutex, 0);
    __tsan_mutex_post_unlock(mutex, 0);
    const bool woken = wait();
    __tsan_mutex_pre_lock(mutex, 0);
    __tsan_mutex_post_lock(mutex, 0, 0);
    return woken;
}

} // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    lockAnnotated(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    return tryLockAnnotated(this, timeout);
}

void QMutex::unlock() noexcept
{
    unlockAnnotated(this);
}

bool QWaitCondition::wait(QMutex *lockedMutex, QDeadlineTimer deadline)
{
    static const auto real = qtFunction<WaitFunction>("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    return waitAnnotated(lockedMutex, [&] { return real(this, lockedMutex, deadline); });
}

bool QWaitCondition::wait(QMutex *lockedMutex, unsigned long time)
{
    static const auto real = qtFunction<WaitMsFunction>("_ZN14QWaitCondition4waitEP6QMutexm");
    return waitAnnotated(lockedMutex, [&] { return real(this, lockedMutex, time); });
}
