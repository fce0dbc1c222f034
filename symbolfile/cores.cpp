/*
 * Asks the scheduler first, then falls back on the hardware's count.
 */
#include "symbolfile/cores.h"

#include <thread>
#ifdef __linux__
#include <sched.h>
#endif

namespace bwt16::detail {

uint32_t usable_cores()
{
#ifdef __linux__
    cpu_set_t set;
    // Fails with EINVAL if the kernel's mask is larger than cpu_set_t.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<uint32_t>(CPU_COUNT(&set));
#endif
    uint32_t hardware = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when the count is unknown.
    return hardware > 0 ? hardware : 1;
}

}  // namespace bwt16::detail
