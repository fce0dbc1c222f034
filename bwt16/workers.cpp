/*
 * Bounds the usable core count by a fixed maximum and the caller's cap.
 */
#include "bwt16/workers.h"

#include "symbolfile/cores.h"

namespace bwt16::detail {

uint32_t forward_threads(unsigned cap)
{
    uint32_t threads = std::min(usable_cores(), max_forward_threads);
    if (cap != 0)
        threads = std::min<uint32_t>(threads, cap);
    // A core count of 0 would still give 1, the caller's own thread.
    return std::max(threads, 1u);
}

}  // namespace bwt16::detail
