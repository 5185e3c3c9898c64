#pragma once
// How many cores this process may run on: the machine's, narrowed by its affinity mask
// (taskset, a container's cpuset). Worker threads beyond that only take turns.

#include <sched.h>
#include <thread>

inline unsigned UsableCores()
{
    cpu_set_t cores;
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return unsigned(CPU_COUNT(&cores));
    return std::max(1u, std::thread::hardware_concurrency());
}
