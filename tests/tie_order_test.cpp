// The tie order, pinned by an oracle that shares no code with the product:
// the rotation quicksort written out a second time, step by step, as
// plainly as possible. Stored files depend on exactly where it leaves
// rotation 0 among identical rotations; a change to the product's
// quicksort template moves the fast path and the reference together, and
// only an independent copy sees it.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "bwt16/transform.h"
#include "support.h"

using namespace test;

namespace {

// Rotation x against rotation y of s, symbol by symbol: -1, 0 or +1.
int oracle_compare(const symbols& s, uint32_t x, uint32_t y)
{
    size_t n = s.size();
    for (size_t t = 0; t < n; ++t) {
        uint16_t a = s[(x + t) % n], b = s[(y + t) % n];
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

// The row where the quicksort leaves rotation 0.
int32_t oracle_index(const symbols& s)
{
    uint32_t n = static_cast<uint32_t>(s.size());
    if (n == 0)
        return 0;
    std::vector<uint32_t> P(n);
    for (uint32_t i = 0; i < n; ++i)
        P[i] = i;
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
                    if (mid == H)
                        mid = L;
                }
                // Skip the entries equal to the pivot.
                H = H + 1;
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
    return -1;
}

int32_t product_index(const symbols& s)
{
    symbols last(s.size());
    int32_t index = -1;
    EXPECT_EQ(bwt16::forward_transform(s, last, index), bwt16::result::ok);
    return index;
}

}  // namespace

TEST(tie_order, pinned_indexes_of_periodic_inputs)
{
    // Rows that stored files hold: the short ranges (up to 8) checked by
    // hand against the steps, the longer ones where the quicksort leaves
    // them.
    struct {
        const char* name;
        symbols s;
        int32_t index;
    } cases[] = {
        {"two zeros", symbols(2, 0), 1},
        {"three zeros", symbols(3, 0), 2},
        {"eight zeros", symbols(8, 0), 7},
        {"nine zeros", symbols(9, 0), 0},
        {"ten zeros", symbols(10, 0), 0},
        {"a hundred zeros", symbols(100, 0), 0},
        {"ab ab", repeat({1, 2}, 2), 1},
        {"abc x4", repeat({1, 2, 3}, 4), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oracle_index(c.s), c.index) << c.name << " (oracle)";
        EXPECT_EQ(product_index(c.s), c.index) << c.name;
    }
}

TEST(tie_order, product_matches_the_independent_quicksort_on_periodic_fixtures)
{
    std::vector<std::pair<std::string, symbols>> fixtures;
    for (size_t len = 1; len <= 300; ++len)
        fixtures.push_back({"run of " + std::to_string(len), symbols(len, 7)});
    for (size_t k = 1; k <= 120; ++k)
        fixtures.push_back({"pair x" + std::to_string(k), repeat({0x6162, 0x6364}, k)});
    for (size_t k = 1; k <= 80; ++k)
        fixtures.push_back({"abc x" + std::to_string(k), repeat({'a', 'b', 'c'}, k)});
    // Lyndon words (strictly smaller than each of their rotations), and
    // their rotations, repeated: the fast path's least-rotation shift and
    // the selection both take part.
    for (const symbols& w : {symbols{1, 2}, symbols{1, 1, 2}, symbols{1, 2, 2}, symbols{1, 3, 2, 4},
                             symbols{0, 0, 0xFFFF, 0, 0xFFFF}, symbols{256, 255, 255}}) {
        for (size_t k = 2; k <= 50; ++k) {
            fixtures.push_back({"lyndon x" + std::to_string(k), repeat(w, k)});
            symbols r(w.begin() + 1, w.end());
            r.push_back(w[0]);
            fixtures.push_back({"rotated lyndon x" + std::to_string(k), repeat(r, k)});
        }
    }
    // Odd lengths: periods of 3, 5 and 7 symbols.
    for (size_t k : {3, 5, 7, 9, 11, 13, 31})
        fixtures.push_back({"period 5 x" + std::to_string(k), repeat({4, 2, 4, 2, 1}, k)});
    for (const auto& [name, s] : fixtures)
        ASSERT_EQ(product_index(s), oracle_index(s)) << name;
}
