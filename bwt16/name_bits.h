#pragma once
// The two bits above the position in stage 1's entries at level 0, which
// its one-thread naming scans (suffix_sort.cpp, where they are explained)
// and the split L-scan (split_name.cpp) must write alike.

#include <cstdint>

namespace bwt16::detail {

// The entry differs from its neighbour on the side its bucket fills from.
inline constexpr uint32_t boundary = 0x40000000u;
// The suffix before the entry's is S-type (position 0 and empty slots
// carry it too).
inline constexpr uint32_t before_s = 0x80000000u;
inline constexpr uint32_t name_pos_mask = 0x3FFFFFFFu;

}  // namespace bwt16::detail
