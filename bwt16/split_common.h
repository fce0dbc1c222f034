#pragma once
// What both split scans share (split_scan.cpp's final scans, split_name.cpp's
// naming L-scan): the record a piece's read lists for a bucket's owner, the
// span of a block or piece, the bucket of a slot, and the owners of the
// buckets.

#include <algorithm>
#include <cstdint>

#include "bwt16/level0.h"
#include "bwt16/workers.h"

namespace bwt16::detail::split {

// A record: entry v (bits 0-31) to be placed in bucket a (bits 32-47),
// induced by the slot at offset `off` (bits 48-63) of its piece.
inline uint64_t record(uint32_t v, uint32_t a, uint32_t off)
{
    return v | uint64_t{a} << 32 | uint64_t{off} << 48;
}
inline uint32_t rec_entry(uint64_t r) { return static_cast<uint32_t>(r); }
inline uint32_t rec_bucket(uint64_t r) { return static_cast<uint32_t>(r >> 32) & 0xffffu; }
inline uint32_t rec_off(uint64_t r) { return static_cast<uint32_t>(r >> 48); }

// Slots [lo, hi) of a block or a piece.
struct span32 {
    uint32_t lo, hi;
};

// The bucket holding slot i, from each bucket's end (one past its last
// slot, level0_k of them).
inline uint32_t bucket_at(const uint32_t* ends, uint32_t i)
{
    return static_cast<uint32_t>(std::upper_bound(ends, ends + level0_k, i) - ends);
}

// Bucket c's owner among team threads from the buckets' weights: each
// bucket in turn goes to the thread with the least weight so far. A
// block's records go to the buckets ahead of it (L-scan) or behind it
// (S-scan), so that contiguous ranges of buckets would leave the threads
// whose range the scan has passed with nothing to place; mixed, every
// thread has buckets everywhere, and about an equal share.
inline void owners_by_weight(uint8_t* owner, uint32_t team, const uint32_t* weight)
{
    uint64_t load[max_forward_threads] = {};
    for (uint32_t c = 0; c < level0_k; ++c) {
        uint32_t k = 0;
        for (uint32_t t = 1; t < team; ++t)
            k = load[t] < load[k] ? t : k;
        owner[c] = static_cast<uint8_t>(k);
        load[k] += weight[c] + 1;
    }
}

}  // namespace bwt16::detail::split
