/*
 * Sorts the rotations of a symbol sequence by swapping their start positions in a table, then
 * returns the row that holds rotation 0. Identical rotations compare equal and nothing breaks the
 * tie, so their final order comes only from the sequence of swaps. A changed pivot choice, scan
 * bound or strictness of a comparison can therefore change the answer while the rows stay
 * correctly sorted. Ranges of up to 8 entries are finished by selection; longer ones are
 * partitioned, with pending ranges kept on an explicit stack.
 */
#include "tie_oracle.h"

#include <utility>
#include <vector>

namespace test {

namespace {

// Rotation x against rotation y of s, symbol by symbol: -1, 0 or +1.
int oracle_compare(const symbols& s, uint32_t x, uint32_t y)
{
    size_t n = s.size();
    for (size_t t = 0; t < n; ++t) {
        // The modulo wraps a rotation past the end of s; n equal symbols mean the rotations are
        // identical.
        uint16_t a = s[(x + t) % n], b = s[(y + t) % n];
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

}  // namespace

int32_t oracle_index(const symbols& s)
{
    uint32_t n = static_cast<uint32_t>(s.size());
    if (n == 0)
        return 0;
    std::vector<uint32_t> P(n);
    for (uint32_t i = 0; i < n; ++i)
        P[i] = i;
    // Both helpers take rows of P, not rotations.
    auto cmp = [&](uint32_t a, uint32_t b) { return oracle_compare(s, P[a], P[b]); };
    auto swap = [&](uint32_t a, uint32_t b) {
        uint32_t t = P[a];
        P[a] = P[b];
        P[b] = t;
    };

    std::vector<std::pair<uint32_t, uint32_t>> stack;
    uint32_t lo = 0, hi = n - 1;
    if (hi - lo + 1 >= 2) {
        bool have_range = true;
        while (have_range) {
            uint32_t size = hi - lo + 1;
            if (size <= 8) {
                // Short range: move the greatest (the leftmost of equal
                // greatest) to the end, again and again.
                while (hi > lo) {
                    // Three equal rotations 0 1 2 become 2 1 0, then 1 2 0, so rotation 0 ends in
                    // row 2.
                    uint32_t m = lo;
                    for (uint32_t k = lo + 1; k <= hi; ++k)
                        if (cmp(k, m) > 0)
                            m = k;
                    swap(m, hi);
                    hi = hi - 1;
                }
            } else {
                // Median of three.
                uint32_t mid = lo + size / 2;
                if (cmp(lo, mid) > 0)
                    swap(lo, mid);
                if (cmp(lo, hi) > 0)
                    swap(lo, hi);
                if (cmp(mid, hi) > 0)
                    swap(mid, hi);
                // Partition.
                uint32_t L = lo, H = hi;
                while (true) {
                    // L passes entries not above the pivot, steps over mid itself, and can end at
                    // hi + 1.
                    if (mid > L) {
                        L = L + 1;
                        while (L < mid && cmp(L, mid) <= 0)
                            L = L + 1;
                    }
                    if (mid <= L) {
                        L = L + 1;
                        while (L <= hi && cmp(L, mid) <= 0)
                            L = L + 1;
                    }
                    H = H - 1;
                    while (H > mid && cmp(H, mid) > 0)
                        H = H - 1;
                    if (H < L)
                        break;
                    swap(L, H);
                    // The pivot has just moved to L; mid must follow, since cmp reads the pivot
                    // through its row.
                    if (mid == H)
                        mid = L;
                }
                // Skip the entries equal to the pivot.
                H = H + 1;
                // With nine zeros, H falls from 8 to 0 while L is 9: neither side needs sorting
                // and rotation 0 stays in row 0.
                if (mid < H) {
                    H = H - 1;
                    while (H > mid && cmp(H, mid) == 0)
                        H = H - 1;
                }
                if (mid >= H) {
                    H = H - 1;
                    while (H > lo && cmp(H, mid) == 0)
                        H = H - 1;
                }
                // The larger side waits; the smaller goes on.
                if (H - lo >= hi - L) {
                    if (lo < H)
                        stack.push_back({lo, H});
                    if (L < hi) {
                        lo = L;
                        continue;
                    }
                } else {
                    // If L is hi + 1, hi - L wraps to 4294967295 and control comes here: nothing
                    // is pushed and the low side goes on.
                    if (L < hi)
                        stack.push_back({L, hi});
                    if (lo < H) {
                        hi = H;
                        continue;
                    }
                }
            }
            if (stack.empty()) {
                have_range = false;
            } else {
                lo = stack.back().first;
                hi = stack.back().second;
                stack.pop_back();
            }
        }
    }
    for (uint32_t row = 0; row < n; ++row)
        if (P[row] == 0)
            return static_cast<int32_t>(row);
    // Not reached: P changes only by swaps, so one row still holds 0.
    return -1;
}

}  // namespace test
