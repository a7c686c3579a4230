// SPDX-License-Identifier: MIT
#ifndef THREADANNOTATIONS_H
#define THREADANNOTATIONS_H

// Hand-overs between threads that happen inside Qt's own, uninstrumented code
// (a blocking queued call, a thread's end seen through QThread::wait) are
// invisible to ThreadSanitizer. In a ThreadSanitizer build these calls tell it
// about them; in every other build they compile to nothing.
//
// publish(key) on one thread, then consume(key) on another after the Qt
// hand-over: everything the first did before publish happens before what the
// second does after consume.

#if defined(__SANITIZE_THREAD__)
#define KESTRIX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTRIX_THREAD_SANITIZER 1
#endif
#endif

#if defined(KESTRIX_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

namespace ThreadAnnotations {

inline void publish(const void *key)
{
#if defined(KESTRIX_THREAD_SANITIZER)
    __tsan_release(const_cast<void *>(key));
#else
    (void)key;
#endif
}

inline void consume(const void *key)
{
#if defined(KESTRIX_THREAD_SANITIZER)
    __tsan_acquire(const_cast<void *>(key));
#else
    (void)key;
#endif
}

} // namespace ThreadAnnotations

#endif // THREADANNOTATIONS_H
