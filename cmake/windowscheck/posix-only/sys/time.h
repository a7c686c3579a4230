// SPDX-License-Identifier: MIT
// The Windows compile check puts this folder first: MinGW has <sys/time.h>, MSVC has not.
#error "<sys/time.h> is POSIX: MSVC has no such header"
