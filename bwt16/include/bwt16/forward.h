#pragma once
// The forward transform in memory: the sorted rotation order and the
// primary index of a symbol sequence.

#include <cstdint>

namespace bwt16 {

// Fills P[0..n) with rotation starts in rotation order and returns the
// primary index (the row of rotation 0; 0 for n = 0), in expected linear
// time on any input. Identical rotations share one last-column symbol, so
// their order among themselves doesn't show in the output; rotation 0 alone
// is placed at the row where sort_rotations leaves it, which makes the last
// column and the primary index exactly those of the quicksort.
//
// Pre: n < 2^30, P has n entries. S is permuted during the call and
// restored before it returns. Allocates the sorter's 768 KiB of buckets;
// returns -1 when memory is refused (S restored, P undefined). Never throws.
int32_t rotation_order(uint16_t* S, uint32_t n, uint32_t* P);

// The same, without undoing the rotation it starts with: S is left rotated
// left by `shift` (to its least rotation) and P holds the rotation order of
// the rotated S. The last column read from both, and `index`, are exactly
// those of the original S. One rotation and one pass over P cheaper, for
// callers that only want the last column. buckets has suffix_buckets
// entries (suffix_sort.h). ok is false when the sorter's memory was
// refused; S is then as it came and P is undefined.
//
// With last_column, a sequence that is not periodic gets its last column
// written over S by the sorter itself, with P used as scratch; `column`
// tells that this happened (S is then the result and P undefined).
// Periodic sequences, and every call without it, return the order in P.
struct rotated_order {
    int32_t index;
    uint32_t shift;
    bool ok;
    bool column;
};
rotated_order rotation_order_rotated(uint16_t* S, uint32_t n, uint32_t* P, uint32_t* buckets,
                                     bool last_column = false);

// The reference: P = 0..n-1 sorted by sort_rotations, and the row of
// rotation 0. Quadratic on repetitive input.
int32_t rotation_order_quicksort(const uint16_t* S, uint32_t n, uint32_t* P);

// The symbol that precedes rotation r: what row r's last column holds.
inline uint16_t preceding_symbol(const uint16_t* S, uint32_t n, uint32_t r)
{
    return S[r == 0 ? n - 1 : r - 1];
}

// Smallest p dividing n with S = (S[0..p))^(n/p). Uses P[0..n) as scratch.
uint32_t primitive_period(const uint16_t* S, uint32_t n, uint32_t* P);

// The start of a least rotation of w[0..p) and, when w is periodic, a
// nonzero shift d with w invariant under rotation by d (else 0).
struct least_rotation_result {
    uint32_t start, shift;
};
least_rotation_result least_rotation(const uint16_t* w, uint32_t p);

}  // namespace bwt16
