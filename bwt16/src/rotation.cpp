/*
 * Orders rotations of the cyclic text S by direct symbol comparison, the arguments being slots of
 * P, not text positions.
 */
#include "bwt16/rotation.h"

#include "bwt16/work_count.h"

namespace bwt16 {

int compare_rotations(const uint16_t* S, uint32_t n, const uint32_t* P,
                      uint32_t a, uint32_t b)
{
    uint32_t i = P[a], j = P[b];
    for (uint32_t t = 0; t < n; ++t) {
        BWT16_COUNT(reference, 1);
        if (S[i] != S[j])
            return S[i] < S[j] ? -1 : 1;
        // Starts must be below n, so one reset wraps: with n = 4, start 3 reads 3, 0, 1, 2.
        if (++i == n)
            i = 0;
        if (++j == n)
            j = 0;
    }
    // Distinct starts tie when the text is periodic: 0 and 2 in abab.
    return 0;
}

void sort_rotations(const uint16_t* S, uint32_t n, uint32_t* P, uint32_t lo,
                    uint32_t hi)
{
    sort_all track;
    quicksort_rotations(
        P, lo, hi,
        [S, n, P](uint32_t x, uint32_t y) { return compare_rotations(S, n, P, x, y); },
        track);
}

}  // namespace bwt16
