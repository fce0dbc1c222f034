#pragma once
// Level 0's alphabet and the mark its final scans leave in a slot. The
// one-thread scans (suffix_sort.cpp) and the teams' (parallel_scan.cpp,
// split_scan.cpp) must leave every slot alike, so they take both from here;
// direct_lms.cpp sorts level 0's LMS substrings over the same alphabet.

#include <cstdint>

namespace bwt16::detail {

// The 16-bit symbols themselves: 65,536 buckets.
inline constexpr uint32_t level0_k = 65536;

// The final scans write the last column (Okanohara and Sadakane, "A
// linear-time Burrows-Wheeler transform using induced sorting", 2009): the
// S-scan reads every slot once, right to left, after the L-scan has placed
// all L-type suffixes; once it has read entry j and induced from it,
// nothing needs j again, so the slot takes j's preceding symbol T[j-1]
// (T[n-1] for j = 0) with column_mark, above the symbol.
inline constexpr uint32_t column_mark = 0x80000000u;

// The share, in 1/4096ths, of 4096 evenly spread positions i < n - 1 whose
// symbol repeats at i + 1 (n >= 2): how much of the text is runs, where
// the scans' reads of the text hit the caches.
inline uint32_t repeat_share(const uint16_t* T, uint32_t n)
{
    uint32_t same = 0;
    for (uint32_t k = 0; k < 4096; ++k) {
        uint32_t i = static_cast<uint32_t>(uint64_t{n - 1} * k / 4096);
        same += T[i] == T[i + 1];
    }
    return same;
}

}  // namespace bwt16::detail
