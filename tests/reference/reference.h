#pragma once
// The reference order and the reference walk, built into the tests and
// benchmarks only. The product reproduces both exactly; these are what it
// is checked against.

#include <cstdint>

namespace bwt16::reference {

// Compares rotation P[a] with rotation P[b] of S[0..n): -1, 0 or +1.
// a and b index the position table, not the symbols. Costs the length of
// the common prefix plus one, at most n.
int compare_rotations(const uint16_t* S, uint32_t n, const uint32_t* P, uint32_t a, uint32_t b);

// Sorts P[lo..hi] (inclusive) into rotation order of S[0..n) in place, by
// the rotation quicksort's steps (bwt16/quicksort.h). Quadratic on
// repetitive input. Called with lo = 0, hi = n - 1 in 32-bit arithmetic,
// so n = 0 sorts nothing.
void sort_rotations(const uint16_t* S, uint32_t n, uint32_t* P, uint32_t lo, uint32_t hi);

// P = 0..n-1 sorted by sort_rotations; returns the row of rotation 0.
int32_t rotation_order_quicksort(const uint16_t* S, uint32_t n, uint32_t* P);

// The product's fast order, with P mapped back to rotation starts of S as
// it came (the product leaves S rotated): the same last column and primary
// index as rotation_order_quicksort. S is restored. -1 when the sorter's
// buckets are refused.
int32_t rotation_order(uint16_t* S, uint32_t n, uint32_t* P);

// The plain walk of n steps from row `index` < n: j = T[j], then emit L[j].
// If the cycle through `index` is shorter than n it goes round it again.
void walk_simple(const uint16_t* L, uint32_t n, uint32_t index, const uint32_t* T, uint16_t* out);

}  // namespace bwt16::reference
