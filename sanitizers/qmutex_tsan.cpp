// Linked into the tests and the monitor of the ThreadSanitizer build only.
//
// Qt's QMutex::lock and unlock are compiled into an uninstrumented libQt5Core,
// so ThreadSanitizer never sees them and reports a race on everything they
// guard. These definitions take the place of Qt's for every call made from
// the executable (and, exported, from a library it loads), call the real
// functions and tell ThreadSanitizer about the lock.
//
// QWaitCondition::wait unlocks the caller's mutex and locks it again before
// it returns, inside libQt5Core, whose calls to QMutex within itself do not
// come through here: the waits are taken over too, and tell of that unlock
// and relock. The wake-up itself goes through pthreads inside Qt, which
// ThreadSanitizer intercepts.
#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

namespace {

template <typename Function>
Function realFunction(const char *mangledName)
{
    void *symbol = ::dlsym(RTLD_NEXT, mangledName);
    if (!symbol)
        __builtin_trap();
    return reinterpret_cast<Function>(symbol);
}

using LockFunction = void (*)(QMutex *);
using TryLockFunction = bool (*)(QMutex *, int);
using WaitFunction = bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer);
using WaitMsFunction = bool (*)(QWaitCondition *, QMutex *, unsigned long);

// Qt refuses to wait on a recursive mutex (it returns false at once and
// leaves the mutex as it was) and on none.
template <typename Wait>
bool waitAnnotated(QMutex *mutex, Wait wait)
{
    if (!mutex || mutex->isRecursive())
        return wait();
    __tsan_mutex_pre_unlock(mutex, 0);
    __tsan_mutex_post_unlock(mutex, 0);
    const bool woken = wait();
    __tsan_mutex_pre_lock(mutex, 0);
    __tsan_mutex_post_lock(mutex, 0, 0);
    return woken;
}

// Set while a wait runs on this thread. Whatever Qt calls inside it (its
// other overload, or QMutex through these definitions, if its own calls come
// here) passes straight through: the outer wait alone tells of the unlock
// and the relock.
thread_local bool insideWait = false;

template <typename Wait>
bool waitOnce(QMutex *mutex, Wait wait)
{
    if (insideWait)
        return wait();
    insideWait = true;
    const bool woken = waitAnnotated(mutex, wait);
    insideWait = false;
    return woken;
}

} // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto real = realFunction<LockFunction>("_ZN6QMutex4lockEv");
    if (insideWait)
        return real(this);
    __tsan_mutex_pre_lock(this, 0);
    real(this);
    __tsan_mutex_post_lock(this, 0, 0);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto real = realFunction<TryLockFunction>("_ZN6QMutex7tryLockEi");
    if (insideWait)
        return real(this, timeout);
    __tsan_mutex_pre_lock(this, __tsan_mutex_try_lock);
    const bool locked = real(this, timeout);
    __tsan_mutex_post_lock(this, locked ? __tsan_mutex_try_lock : __tsan_mutex_try_lock_failed, 0);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto real = realFunction<LockFunction>("_ZN6QMutex6unlockEv");
    if (insideWait)
        return real(this);
    __tsan_mutex_pre_unlock(this, 0);
    real(this);
    __tsan_mutex_post_unlock(this, 0);
}

bool QWaitCondition::wait(QMutex *lockedMutex, QDeadlineTimer deadline)
{
    static const auto real = realFunction<WaitFunction>("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    return waitOnce(lockedMutex, [&] { return real(this, lockedMutex, deadline); });
}

bool QWaitCondition::wait(QMutex *lockedMutex, unsigned long time)
{
    static const auto real = realFunction<WaitMsFunction>("_ZN14QWaitCondition4waitEP6QMutexm");
    return waitOnce(lockedMutex, [&] { return real(this, lockedMutex, time); });
}
