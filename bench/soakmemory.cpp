// SPDX-License-Identifier: MIT
#include "soakmemory.h"

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

qint64 residentBytes()
{
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    long pages = 0;
    long resident = 0;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? qint64(resident) * ::sysconf(_SC_PAGESIZE) : -1;
}

qint64 heapInUse()
{
    // Summed over every arena: the blocks handed out from the heaps
    // (uordblks) and those mapped on their own, the large ones (hblkhd).
    const struct mallinfo2 heap = ::mallinfo2();
    // A heap with nothing in it is another allocator's (valgrind's, or one
    // preloaded): glibc's figures then say nothing about the program.
    if (heap.arena == 0 && heap.hblkhd == 0)
        return -1;
    return static_cast<qint64>(heap.uordblks + heap.hblkhd);
}

} // namespace

SoakMemory SoakMemory::now()
{
    SoakMemory memory;
    memory.resident = residentBytes();
    memory.inUse = heapInUse();
    return memory;
}
