// SPDX-License-Identifier: MIT
#ifndef TESTS_ASAN_H
#define TESTS_ASAN_H

// KESTRIX_ASAN is defined in a build with AddressSanitizer, whose quarantine
// keeps freed memory resident: bounds on resident memory do not hold there.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRIX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRIX_ASAN 1
#endif
#endif

#endif // TESTS_ASAN_H
