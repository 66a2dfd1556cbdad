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
    return std::max(cores, 1);
}

} // namespace orvex
