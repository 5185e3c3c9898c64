/*
 * Asks the kernel's memory report first, then the count of free pages, and otherwise reports no
 * limit.
 */
#include "AvailableMemory.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>

uint64_t AvailableMemory()
{
    if (std::FILE* pFile = std::fopen("/proc/meminfo", "r"))
    {
        char szLine[256];
        unsigned long long nKib = 0;
        bool bFound = false;
        // Stops at the first line that yields a number: "MemAvailable: 2048 kB" gives 2048,
        // returned as 2097152 bytes.
        while (!bFound && std::fgets(szLine, sizeof szLine, pFile))
            bFound = std::sscanf(szLine, "MemAvailable: %llu kB", &nKib) == 1;
        std::fclose(pFile);
        if (bFound && nKib <= std::numeric_limits<uint64_t>::max() / 1024)
            return uint64_t(nKib) * 1024;
    }
    // sysconf gives -1 for a value it cannot tell.
    const long nPages = ::sysconf(_SC_AVPHYS_PAGES), nPageSize = ::sysconf(_SC_PAGESIZE);
    return nPages > 0 && nPageSize > 0 ? uint64_t(nPages) * uint64_t(nPageSize)
                                       : std::numeric_limits<uint64_t>::max();
}
