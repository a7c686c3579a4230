// SPDX-License-Identifier: MIT
#ifndef BENCH_SOAKMEMORY_H
#define BENCH_SOAKMEMORY_H

#include <QtGlobal>

// What the process holds, as the soak run reads it (Linux, glibc).
//
// Resident memory is what the kernel counts: it includes what the allocator
// got back from the program and keeps for later, so after a backlog it stays
// at the backlog's high-water mark. Memory in use is what the program holds
// at this moment: every block the heap has handed out and not had back. A
// leak makes the second climb; a backlog that drained leaves it where it was.
struct SoakMemory
{
    qint64 resident = -1; // bytes; -1 when it cannot be read
    qint64 inUse = -1; // bytes; -1 when malloc is not glibc's

    static SoakMemory now();
};

#endif // BENCH_SOAKMEMORY_H
