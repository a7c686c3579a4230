// SPDX-License-Identifier: MIT
// The Windows compile check puts this folder first: MinGW has <unistd.h>, MSVC has not.
#error "<unistd.h> is POSIX: MSVC has no such header"
