#pragma once
// How many cores this process may run on: the machine's, narrowed by its affinity mask
// (taskset, a container's cpuset) and by the limit a front end sets (a batch job's share).
// Worker threads beyond that only take turns.

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <thread>

// 0: no limit of the front end's own.
inline std::atomic<unsigned> g_nCoreLimit{0};

inline void LimitUsableCores(unsigned nCores)
{
    g_nCoreLimit = nCores;
}

inline unsigned UsableCores()
{
    unsigned nCores = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t cores;
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        nCores = unsigned(CPU_COUNT(&cores));
    const unsigned nLimit = g_nCoreLimit;
    return nLimit > 0 ? std::min(nCores, nLimit) : nCores;
}
