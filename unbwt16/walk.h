#pragma once
// The inverse transform in memory: from a last column and its primary index
// back to the symbols in their first order.
//
// Nothing here allocates: the caller's scratch holds every work table, so
// the only failure left is the caller's allocation.

#include <cstddef>
#include <cstdint>

namespace bwt16::detail {

// How the walks are laid out. The product's shape comes from
// default_walk_shape; tests and fuzz targets set small values so that a few
// hundred symbols exercise segments, stitching and block rollover.
struct walk_shape {
    uint32_t threads;   // workers, 1 or more
    uint32_t starts;    // chains start about every n/starts rows
    uint32_t block;     // symbols a chain takes of the output at once
    uint64_t seed = 0;  // where in its stride each start lies; 0: fresh each call
};

// The most workers any call on n symbols uses: one for inputs small enough
// that starting threads costs more than it saves, at most 8. A function of
// n alone, so scratch sized by it fits every later call.
walk_shape largest_walk_shape(uint32_t n);

// The product's shape for n symbols: largest_walk_shape(n) with no more
// workers than the cores this process may run on now, and never more than
// thread_cap when that is not 0. It needs no more scratch than the largest.
walk_shape default_walk_shape(uint32_t n, uint32_t thread_cap = 0);

// Bytes of scratch that successor_table and walk_interleaved need together:
// a few MiB, whatever n. Never less for more threads or more starts.
size_t walk_scratch_bytes(uint32_t n, const walk_shape& shape);

// Builds the successor table: T[row] is the position in the last column
// L[0..n) of the symbol that begins that row. Counting symbol values gives
// each value's first row; equal values take rows in last-column order. Any
// L gives a T whose entries are a permutation of 0..n-1. Parts of L are
// counted and placed by shape.threads workers. It leaves in the scratch the
// first row of every value, from which walk_interleaved reads each row's
// symbol. Pre: n >= 1.
void successor_table(const uint16_t* L, uint32_t n, uint32_t* T, void* scratch,
                     const walk_shape& shape);

// The walk of n steps from row `index` < n: j = T[j], then emit the symbol
// that begins row j. If the cycle through `index` is shorter than n (a
// periodic input, or a last column no forward transform wrote) it goes
// round that cycle again. Many chains are walked interleaved, by every worker, from start rows spread one
// to each stride of n/starts rows at an offset drawn from shape.seed (so no
// fixed input can line them up on its cycle), each chain until it reaches
// another start; the segments are then stitched in order from the one that
// starts at `index`. Each row's symbol comes from the first rows that
// successor_table left in the same scratch (with the same n and shape), so
// L is not read: out may be the last column's own buffer.
// Pre: 1 <= n, index < n. T is consumed: the walk marks it and then stages
// the output in its memory, so its contents afterwards are unspecified.
void walk_interleaved(uint32_t n, uint32_t index, uint32_t* T, void* scratch, uint16_t* out,
                      const walk_shape& shape);

}  // namespace bwt16::detail
