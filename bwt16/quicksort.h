#pragma once
// The rotation quicksort's steps, whose result every stored transformed
// file depends on. They are written once, here, over a policy that does
// the comparing, scanning and swapping. The reference sort (tests/reference)
// runs them over a comparison of rotations with plain scans; the forward
// path runs them over integer ranks with scans that a tree can speed up, to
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
//
// The steps policy. Indices x, y, i, first, last and pivot index the table
// being ordered; compare(x, y) is the order of the entries at x and y (-1,
// 0 or +1), which the policy defines and the steps never see directly.
//   bool greater(x, y)        compare(x, y) > 0
//   uint32_t advance_while_not_greater(i, last, pivot)
//                             the least j in [i, last] with
//                             compare(j, pivot) > 0; last + 1 if none.
//                             Called with i <= last + 1.
//   uint32_t retreat_while_greater(i, first, pivot)
//                             from i down, the first j with j <= first or
//                             compare(j, pivot) <= 0. Called with
//                             first == pivot.
//   uint32_t retreat_while_equal(i, first, pivot)
//                             from i down, the first j with j <= first or
//                             compare(j, pivot) != 0.
//   void swap(x, y)           exchanges the entries at x and y.
//   bool wanted(lo, hi)       whether the range [lo, hi] is to be ordered;
//                             a range not wanted is never touched again.
// Only the sign of compare matters, so any policy whose compare has the
// same signs makes the same swaps and leaves every entry in the same row.

#include <cstdint>
#include <type_traits>
#include <utility>

#include "symbolfile/check.h"

namespace bwt16::detail {

// Tracking for plain_scans: which ranges are worked on, and what a swap
// records beyond exchanging two entries of P.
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

// The steps policy over a comparison cmp(x, y) of the entries at indices x
// and y of P, each scan one comparison a step.
template <class Compare, class Track>
struct plain_scans {
    uint32_t* P;
    Compare& cmp;
    Track& track;

    bool greater(uint32_t x, uint32_t y) { return cmp(x, y) > 0; }
    uint32_t advance_while_not_greater(uint32_t i, uint32_t last, uint32_t pivot)
    {
        while (i <= last && cmp(i, pivot) <= 0)
            ++i;
        return i;
    }
    uint32_t retreat_while_greater(uint32_t i, uint32_t first, uint32_t pivot)
    {
        while (i > first && cmp(i, pivot) > 0)
            --i;
        return i;
    }
    uint32_t retreat_while_equal(uint32_t i, uint32_t first, uint32_t pivot)
    {
        while (i > first && cmp(i, pivot) == 0)
            --i;
        return i;
    }
    void swap(uint32_t x, uint32_t y) { track.swap(P, x, y); }
    bool wanted(uint32_t lo, uint32_t hi) const { return track.wanted(lo, hi); }
};

namespace quicksort_steps {

// The ranges waiting to be worked on. The smaller side of each partition
// is worked on next, so each pending range at least halves the one still
// being worked on: a table of fewer than 2^30 entries never has more than
// 27 pending, and 30 entries never overflow.
struct pending_ranges {
    struct range {
        uint32_t lo, hi;
    } stack[30];
    int depth = 0;

    void push(uint32_t lo, uint32_t hi)
    {
        BWT16_ASSERT(depth < 30);
        stack[depth++] = {lo, hi};
    }
    bool pop(uint32_t& lo, uint32_t& hi)
    {
        if (depth == 0)
            return false;
        --depth;
        lo = stack[depth].lo;
        hi = stack[depth].hi;
        return true;
    }
};

// A short range (up to 8 entries), by selection: each pass moves the
// greatest remaining entry (the leftmost among equal greatest) to the end.
template <class Steps>
void select_short_range(Steps& steps, uint32_t lo, uint32_t hi)
{
    while (hi > lo) {
        uint32_t m = lo;
        for (uint32_t k = lo + 1; k <= hi; ++k)
            if (steps.greater(k, m))
                m = k;
        steps.swap(m, hi);
        --hi;
    }
}

// Orders the entries at lo, mid and hi: the pivot is then at mid.
template <class Steps>
void median_of_three(Steps& steps, uint32_t lo, uint32_t mid, uint32_t hi)
{
    if (steps.greater(lo, mid))
        steps.swap(lo, mid);
    if (steps.greater(lo, hi))
        steps.swap(lo, hi);
    if (steps.greater(mid, hi))
        steps.swap(mid, hi);
}

// Where a partition leaves the range [lo, hi]: P[lo..H] <= pivot <=
// P[L..hi], and the pivot's entry, which swaps may move, at mid.
struct split {
    uint32_t L, H, mid;
};

// Swaps entries greater than the pivot to the right and the others to the
// left. The left scan passes over the pivot's own entry without comparing
// it; the right scan never goes below it.
template <class Steps>
split partition(Steps& steps, uint32_t lo, uint32_t hi, uint32_t mid)
{
    uint32_t L = lo, H = hi;
    for (;;) {
        if (mid > L)
            L = steps.advance_while_not_greater(L + 1, mid - 1, mid);
        if (mid <= L)
            L = steps.advance_while_not_greater(L + 1, hi, mid);
        H = steps.retreat_while_greater(H - 1, mid, mid);
        if (H < L)
            break;
        steps.swap(L, H);
        if (mid == H)
            mid = L;  // the pivot's entry has moved
    }
    return {L, H, mid};
}

// Entries equal to the pivot, next to it, are in their final places: moves
// H down past them, leaving them out of both sides.
template <class Steps>
uint32_t skip_pivot_equals(Steps& steps, uint32_t lo, uint32_t H, uint32_t mid)
{
    ++H;
    if (mid < H)
        H = steps.retreat_while_equal(H - 1, mid, mid);
    if (mid >= H)
        H = steps.retreat_while_equal(H - 1, lo, mid);
    return H;
}

// After the partition of [lo, hi] into [lo, H] and [L, hi]: the larger
// side waits and the smaller one becomes [lo, hi]. False when neither side
// is to be worked on now.
template <class Steps>
bool choose_next_range(Steps& steps, pending_ranges& pending, uint32_t& lo, uint32_t& hi,
                       uint32_t L, uint32_t H)
{
    if (H - lo >= hi - L) {
        if (lo < H && steps.wanted(lo, H))
            pending.push(lo, H);
        if (L < hi && steps.wanted(L, hi)) {
            lo = L;
            return true;
        }
    } else {
        if (L < hi && steps.wanted(L, hi))
            pending.push(L, hi);
        if (lo < H && steps.wanted(lo, H)) {
            hi = H;
            return true;
        }
    }
    return false;
}

}  // namespace quicksort_steps

// The rotation quicksort over the range [lo, hi] (inclusive; fewer than
// 2^30 entries), with the steps policy above. Non-recursive, with a fixed
// stack of pending ranges and no memory of its own beyond it. A range of
// fewer than 2 entries (hi - lo + 1 < 2 in 32-bit arithmetic, so lo = 0,
// hi = 0xFFFFFFFF too) is left as it is.
template <class Steps>
void quicksort_rotations(uint32_t lo, uint32_t hi, Steps& steps)
{
    using namespace quicksort_steps;
    if (hi - lo + 1 < 2)
        return;
    pending_ranges pending;
    for (;;) {
        uint32_t size = hi - lo + 1;
        if (size <= 8) {
            select_short_range(steps, lo, hi);
        } else {
            uint32_t mid = lo + size / 2;
            median_of_three(steps, lo, mid, hi);
            split s = partition(steps, lo, hi, mid);
            uint32_t H = skip_pivot_equals(steps, lo, s.H, s.mid);
            if (choose_next_range(steps, pending, lo, hi, s.L, H))
                continue;
        }
        if (!pending.pop(lo, hi))
            return;
    }
}

// The same over entries P[lo..hi] with plain scans over cmp(x, y), which
// compares the entries at indices x and y of P (only its sign is used).
template <class Compare, class Track>
void quicksort_rotations(uint32_t* P, uint32_t lo, uint32_t hi, Compare&& cmp, Track& track)
{
    plain_scans<std::remove_reference_t<Compare>, Track> steps{P, cmp, track};
    quicksort_rotations(lo, hi, steps);
}

}  // namespace bwt16::detail
