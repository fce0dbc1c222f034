#pragma once
// The order of a symbol sequence's cyclic rotations, in expected linear
// time on any input: least rotation and primitive period, the suffix sorter
// on the Lyndon root, and the row of rotation 0 among identical rotations.

#include <cstdint>

#include "bwt16/parallel_scan.h"

namespace bwt16::detail {

// Sorts the rotations of S[0..n) (n < 2^30; P has n entries, buckets has
// suffix_buckets, suffix_sort.h). S is left rotated left by `rotated_by`
// (to its least rotation) and P holds the rotation order of the rotated S:
// the last column read from both, and `index` (the row of rotation 0 of S as
// it came; 0 for n = 0), are exactly those of the rotation quicksort, ties
// included. Undoing the rotation is left to callers that need the order of
// S itself; the last column does not. Never fails. One thread and no
// allocation under the default plan; see below for more threads.
//
// With last_column, a sequence that is not periodic gets its last column
// written over S by the sorter itself, with P used as scratch; `column`
// tells that this happened (S is then the result and P undefined).
// Periodic sequences, and every call without it, return the order in P.
// plan: the threads the sorter's parallel steps may take, and the memory
// they add (parallel_scan.h); every plan gives the same result.
struct rotated_order {
    int32_t index;
    uint32_t rotated_by;
    bool column;
};
rotated_order rotation_order(uint16_t* S, uint32_t n, uint32_t* P, uint32_t* buckets,
                             bool last_column = false, const forward_plan& plan = {});

// rotation_order's first pass, for n >= 1: S's symbol counts into
// buckets[0..65536) as count_level0 leaves them (buckets[65536..131072)
// scratch), then S rotated left by `shift` to a least rotation, whose
// primitive period is `period` (n when S is not periodic; shift < period).
// P (n entries) is scratch. Threads and memory as rotation_order's plan.
struct least_rotated {
    uint32_t period, shift;
};
least_rotated rotate_to_least(uint16_t* S, uint32_t n, uint32_t* P, uint32_t* buckets,
                              const forward_plan& plan = {});

// The symbol that precedes rotation r: what row r's last column holds.
inline uint16_t preceding_symbol(const uint16_t* S, uint32_t n, uint32_t r)
{
    return S[r == 0 ? n - 1 : r - 1];
}

// Smallest p dividing n with S = (S[0..p))^(n/p). Uses P[0..n) as scratch.
uint32_t primitive_period(const uint16_t* S, uint32_t n, uint32_t* P);

// The start of a least rotation of w[0..p) and, when w is periodic, a
// nonzero self_shift d with w invariant under rotation by d (else 0).
struct least_rotation_result {
    uint32_t start, self_shift;
};
least_rotation_result least_rotation(const uint16_t* w, uint32_t p);
// The same, given c, the least symbol of w (which must occur in it).
least_rotation_result least_rotation(const uint16_t* w, uint32_t p, uint16_t c);
// The same again, given mins from count_symbols_with_mins(w, p, ...): the
// blocks without c are not read. mins may be null.
least_rotation_result least_rotation(const uint16_t* w, uint32_t p, uint16_t c, const uint16_t* mins);

}  // namespace bwt16::detail
