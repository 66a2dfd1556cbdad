/*
 * Asks the kernel and the processor what this process can use; the hex and text converters choose
 * their AVX2 steps by the answer.
 */
#include "platform/base/Cores.h"

#include <algorithm>
#include <thread>

#include <sched.h>

namespace orvex {

int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set)
                                                                    : static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency() may answer 0 where the count is unknown.
    return std::max(cores, 1);
}

bool CpuHasAvx2()
{
#if defined(__x86_64__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

} // namespace orvex
