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
    uint32_t threads;  // workers, 1 or more
    uint32_t starts;   // chains start about every n/starts rows
    uint32_t block;    // scratch symbols a chain takes at once
};

// The product's shape for n symbols: the hardware's threads, at most 8, and
// one for inputs small enough that starting threads costs more than it
// saves; never more than thread_cap workers when that is not 0. A capped
// shape needs no more scratch than the uncapped one.
walk_shape default_walk_shape(uint32_t n, uint32_t thread_cap = 0);

// Bytes of scratch that successor_table and walk_interleaved need together.
size_t walk_scratch_bytes(uint32_t n, const walk_shape& shape);

// Builds the successor table: T[row] is the position in the last column
// L[0..n) of the symbol that begins that row. Counting symbol values gives
// each value's first row; equal values take rows in last-column order. Any
// L gives a T whose entries are a permutation of 0..n-1. Parts of L are
// counted and placed by shape.threads workers; scratch as above.
void successor_table(const uint16_t* L, uint32_t n, uint32_t* T, void* scratch,
                     const walk_shape& shape);

// The walk of n steps from row `index` < n: j = T[j], then emit L[j]; if
// the cycle through `index` is shorter than n (a periodic input, or a last
// column no forward transform wrote) it goes round that cycle again. Many
// chains are walked interleaved, by every worker, from start rows about
// n/starts apart, each until it reaches another start; the segments are
// then stitched in order from the one that starts at `index`.
// Pre: index < n. T's entries are marked during the walk and restored. out
// may alias L (it is written only after the walk has finished reading L).
void walk_interleaved(const uint16_t* L, uint32_t n, uint32_t index, uint32_t* T,
                      void* scratch, uint16_t* out, const walk_shape& shape);

}  // namespace bwt16::detail
