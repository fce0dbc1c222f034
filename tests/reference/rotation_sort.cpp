/*
 * Orders the rotations of a symbol string in two ways and walks a successor table to emit symbols.
 * The slow way hands a symbol-by-symbol comparison to the shared quicksort. The fast one calls the
 * product's sorter, then undoes the turn it gave S. Both fill P and return a row.
 */
#include <algorithm>

#include "bwt16/quicksort.h"
#include "bwt16/rotation_order.h"
#include "bwt16/suffix_sort.h"
#include "reference/reference.h"
#include "symbolfile/tables.h"

namespace bwt16::reference {

int compare_rotations(const uint16_t* S, uint32_t n, const uint32_t* P, uint32_t a, uint32_t b)
{
    uint32_t i = P[a], j = P[b];
    for (uint32_t t = 0; t < n; ++t) {
        if (S[i] != S[j])
            return S[i] < S[j] ? -1 : 1;
        if (++i == n)
            i = 0;
        if (++j == n)
            j = 0;
    }
    // All n symbols matched, as for the two rotations of 7 7.
    return 0;
}

void sort_rotations(const uint16_t* S, uint32_t n, uint32_t* P, uint32_t lo, uint32_t hi)
{
    detail::sort_all track;
    detail::quicksort_rotations(
        P, lo, hi, [S, n, P](uint32_t x, uint32_t y) { return compare_rotations(S, n, P, x, y); },
        track);
}

int32_t rotation_order_quicksort(const uint16_t* S, uint32_t n, uint32_t* P)
{
    for (uint32_t i = 0; i < n; ++i)
        P[i] = i;
    sort_rotations(S, n, P, 0, n - 1);
    for (uint32_t i = 0; i < n; ++i)
        if (P[i] == 0)
            return static_cast<int32_t>(i);
    // Reached only for n = 0; otherwise P is a permutation and holds 0.
    return 0;
}

int32_t rotation_order(uint16_t* S, uint32_t n, uint32_t* P)
{
    detail::table<uint32_t> buckets = detail::alloc_table<uint32_t>(detail::suffix_buckets);
    if (!buckets)
        return -1;
    detail::rotated_order r = detail::rotation_order(S, n, P, buckets.get());
    if (r.rotated_by != 0) {
        std::rotate(S, S + (n - r.rotated_by), S + n);
        // Position j of the turned S was j + rotated_by, modulo n: with n = 5 and rotated_by = 2,
        // start 4 becomes 6, then 1.
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t v = P[i] + r.rotated_by;
            P[i] = v >= n ? v - n : v;
        }
    }
    return r.index;
}

void walk_simple(const uint16_t* L, uint32_t n, uint32_t index, const uint32_t* T, uint16_t* out)
{
    uint32_t j = index;
    for (uint32_t t = 0; t < n; ++t) {
        // Stepping before emitting makes L[index] come out last when the cycle has length n.
        j = T[j];
        out[t] = L[j];
    }
}

}  // namespace bwt16::reference
