#pragma once
// How many cores the process may run on.

#include <cstdint>

namespace bwt16::detail {

// The cores in this process's CPU affinity mask (taskset, a container's
// CPU set), which the hardware's count ignores; at least 1.
uint32_t usable_cores();

}  // namespace bwt16::detail
