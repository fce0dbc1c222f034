#pragma once
// The inverse transform in memory: from a last column and its primary index
// back to the symbols in their first order.

#include <cstddef>
#include <cstdint>

namespace bwt16 {

// Builds the successor table: T[row] is the position in the last column
// L[0..n) of the symbol that begins that row. Counting symbol values gives
// each value's first row; equal values take rows in last-column order. Any
// L gives a T whose entries are a permutation of 0..n-1.
void successor_table(const uint16_t* L, uint32_t n, uint32_t* T);

// The walk of n steps from row `index` < n: j = T[j], then emit L[j]. If
// the cycle through `index` is shorter than n (a periodic input, or a last
// column no forward transform wrote) it goes round that cycle again.
// One dependent random read per symbol. out must not alias L.
void walk_simple(const uint16_t* L, uint32_t n, uint32_t index,
                 const uint32_t* T, uint16_t* out);

// Scratch symbols that walk_interleaved needs for n symbols.
size_t walk_scratch_size(uint32_t n);

// The same output as walk_simple, faster on inputs beyond the caches: many
// chains are walked interleaved from a few thousand start rows, each until
// it reaches another start, and the segments are then stitched in order
// from the one that starts at `index`.
// Pre: index < n; scratch has walk_scratch_size(n) symbols. T's entries are
// marked during the walk and restored. out may alias L (it is written only
// after the walk has finished reading L).
void walk_interleaved(const uint16_t* L, uint32_t n, uint32_t index,
                      uint32_t* T, uint16_t* scratch, uint16_t* out);

}  // namespace bwt16
