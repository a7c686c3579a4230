// Linked into the tests and the monitor of the ThreadSanitizer build only.
//
// Qt's QMutex::lock and unlock are compiled into an uninstrumented libQt5Core,
// so ThreadSanitizer never sees them and reports a race on everything they
// guard. These definitions take the place of Qt's for every call made from
// the executable (and, exported, from a library it loads), call the real
// functions and tell ThreadSanitizer about the lock.
#include <QMutex>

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

} // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto real = realFunction<LockFunction>("_ZN6QMutex4lockEv");
    __tsan_mutex_pre_lock(this, 0);
    real(this);
    __tsan_mutex_post_lock(this, 0, 0);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto real = realFunction<TryLockFunction>("_ZN6QMutex7tryLockEi");
    __tsan_mutex_pre_lock(this, __tsan_mutex_try_lock);
    const bool locked = real(this, timeout);
    __tsan_mutex_post_lock(this, locked ? __tsan_mutex_try_lock : __tsan_mutex_try_lock_failed, 0);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto real = realFunction<LockFunction>("_ZN6QMutex6unlockEv");
    __tsan_mutex_pre_unlock(this, 0);
    real(this);
    __tsan_mutex_post_unlock(this, 0);
}
