#pragma once
// The rotation quicksort's steps, whose result every stored transformed
// file depends on. The reference sort (tests/reference) runs them over a
// comparison of rotations; the forward path runs them over integer ranks to
// find the row of rotation 0 among identical rotations (tie_row.h).
//
// Rotation r of S[0..n) is S[r], S[r+1], ..., S[n-1], S[0], ..., S[r-1],
// compared symbol by symbol as unsigned 16-bit values.
//
// Tie order: identical rotations (S periodic with a period dividing n) are
// left wherever the quicksort below leaves them. The primary index of a
// periodic input is therefore the row at which this exact sequence of
// comparisons and swaps leaves rotation 0; four zero bytes give index 1.
// Any other sort, or any change to the steps below, changes stored files.

#include <cstdint>
#include <utility>

namespace bwt16::detail {

// Tracking policies for quicksort_rotations.
//
// sort_all sorts every range: the full sort.
struct sort_all {
    void swap(uint32_t* P, uint32_t x, uint32_t y) { std::swap(P[x], P[y]); }
    bool wanted(uint32_t, uint32_t) const { return true; }
};

// follow_entry only works on the range that holds the entry now at index
// `at`, and keeps `at` pointing at it as entries move. Ranges without it
// are never touched again, and the entry ends where the full sort would
// leave it, because no step on another range can move it.
struct follow_entry {
    uint32_t at;
    void swap(uint32_t* P, uint32_t x, uint32_t y)
    {
        std::swap(P[x], P[y]);
        if (at == x)
            at = y;
        else if (at == y)
            at = x;
    }
    bool wanted(uint32_t lo, uint32_t hi) const { return lo <= at && at <= hi; }
};

// The rotation quicksort, once, over any comparison: cmp(x, y) compares the
// entries at indices x and y of P and only its sign is used. Non-recursive,
// with a fixed stack of pending ranges; the smaller side is worked on next,
// so a table of fewer than 2^30 entries never has more than 27 pending.
template <class Compare, class Track>
void quicksort_rotations(uint32_t* P, uint32_t lo, uint32_t hi, Compare&& cmp,
                         Track& track)
{
    if (hi - lo + 1 < 2)
        return;
    struct range {
        uint32_t lo, hi;
    } stack[30];
    int depth = 0;
    for (;;) {
        uint32_t size = hi - lo + 1;
        if (size <= 8) {
            // Selection: each pass moves the greatest remaining entry (the
            // leftmost among equal greatest) to the end of the range.
            while (hi > lo) {
                uint32_t m = lo;
                for (uint32_t k = lo + 1; k <= hi; ++k)
                    if (cmp(k, m) > 0)
                        m = k;
                track.swap(P, m, hi);
                --hi;
            }
        } else {
            uint32_t mid = lo + size / 2;
            if (cmp(lo, mid) > 0)
                track.swap(P, lo, mid);
            if (cmp(lo, hi) > 0)
                track.swap(P, lo, hi);
            if (cmp(mid, hi) > 0)
                track.swap(P, mid, hi);

            uint32_t L = lo, H = hi;
            for (;;) {
                if (mid > L) {
                    ++L;
                    while (L < mid && cmp(L, mid) <= 0)
                        ++L;
                }
                if (mid <= L) {
                    ++L;
                    while (L <= hi && cmp(L, mid) <= 0)
                        ++L;
                }
                --H;
                while (H > mid && cmp(H, mid) > 0)
                    --H;
                if (H < L)
                    break;
                track.swap(P, L, H);
                if (mid == H)
                    mid = L;  // the pivot's entry has moved
            }

            // Entries equal to the pivot, next to it, are in their final
            // places: leave them out of both sides.
            ++H;
            if (mid < H) {
                --H;
                while (H > mid && cmp(H, mid) == 0)
                    --H;
            }
            if (mid >= H) {
                --H;
                while (H > lo && cmp(H, mid) == 0)
                    --H;
            }

            // P[lo..H] <= pivot <= P[L..hi]. The larger side waits.
            if (H - lo >= hi - L) {
                if (lo < H && track.wanted(lo, H))
                    stack[depth++] = {lo, H};
                if (L < hi && track.wanted(L, hi)) {
                    lo = L;
                    continue;
                }
            } else {
                if (L < hi && track.wanted(L, hi))
                    stack[depth++] = {L, hi};
                if (lo < H && track.wanted(lo, H)) {
                    hi = H;
                    continue;
                }
            }
        }
        if (depth == 0)
            return;
        --depth;
        lo = stack[depth].lo;
        hi = stack[depth].hi;
    }
}

}  // namespace bwt16::detail
