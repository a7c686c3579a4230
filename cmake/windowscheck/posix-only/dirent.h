// SPDX-License-Identifier: MIT
// The Windows compile check puts this folder first: MinGW has <dirent.h>, MSVC has not.
#error "<dirent.h> is POSIX: MSVC has no such header"
