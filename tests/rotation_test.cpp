// The rotation quicksort: its order against an independent oracle, and the
// tie cases whose outcome stored files depend on.

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

#include "bwt16/rotation_order.h"
#include "bwt16/quicksort.h"
#include "reference/reference.h"
#include "support.h"
#include "tie_oracle.h"

using namespace test;

namespace {

// Oracle: rotation r as an explicit sequence.
symbols rotation(const symbols& s, uint32_t r)
{
    symbols v(s.begin() + r, s.end());
    v.insert(v.end(), s.begin(), s.begin() + r);
    return v;
}

std::vector<uint32_t> quicksorted(const symbols& s)
{
    std::vector<uint32_t> P(s.size());
    std::iota(P.begin(), P.end(), 0u);
    bwt16::reference::sort_rotations(s.data(), static_cast<uint32_t>(s.size()), P.data(), 0,
                          static_cast<uint32_t>(s.size()) - 1);
    return P;
}

void expect_rotation_order(const symbols& s, const std::vector<uint32_t>& P)
{
    std::vector<uint32_t> sorted = P;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < sorted.size(); ++i)
        ASSERT_EQ(sorted[i], i) << "not a permutation";
    for (size_t i = 1; i < P.size(); ++i)
        ASSERT_LE(rotation(s, P[i - 1]), rotation(s, P[i])) << "rows " << i - 1 << ", " << i;
}

}  // namespace

TEST(rotation_order, quicksort_matches_oracle_on_random_and_periodic_inputs)
{
    std::mt19937 rng(1);
    for (uint32_t alphabet : {1u, 2u, 3u, 4u, 65536u}) {
        for (int t = 0; t < 150; ++t) {
            size_t n = 1 + rng() % 120;
            symbols s = random_symbols(rng, n, alphabet);
            if (t % 3 == 0)
                s = repeat(random_symbols(rng, 1 + rng() % 6, alphabet), 1 + rng() % 20);
            SCOPED_TRACE(testing::Message() << "alphabet " << alphabet << " n " << s.size());
            expect_rotation_order(s, quicksorted(s));
        }
    }
}

TEST(rotation_order, compare_reads_symbols_as_unsigned_16_bit_values)
{
    // 256 (bytes 00 01) against 255 (bytes FF 00), and 0xFFFF against 0.
    symbols s{256, 255};
    std::vector<uint32_t> P{0, 1};
    EXPECT_EQ(bwt16::reference::compare_rotations(s.data(), 2, P.data(), 0, 1), 1);
    EXPECT_EQ(quicksorted(s), (std::vector<uint32_t>{1, 0}));
    symbols t{0xFFFF, 0};
    EXPECT_EQ(bwt16::reference::compare_rotations(t.data(), 2, P.data(), 0, 1), 1);
}

TEST(rotation_order, identical_rotations_tie_as_the_quicksort_leaves_them)
{
    symbols two{7, 7};
    std::vector<uint32_t> P{0, 1};
    EXPECT_EQ(bwt16::reference::compare_rotations(two.data(), 2, P.data(), 1, 0), 0);
    // The selection pass keeps the leftmost of equal greatest: entries swap.
    EXPECT_EQ(quicksorted(two), (std::vector<uint32_t>{1, 0}));
    // n = 0 and n = 1 leave the table as it is.
    std::vector<uint32_t> one{0};
    bwt16::reference::sort_rotations(two.data(), 1, one.data(), 0, 0);
    EXPECT_EQ(one, std::vector<uint32_t>{0});
    bwt16::reference::sort_rotations(nullptr, 0, nullptr, 0, UINT32_MAX);
}

TEST(rotation_order, sorted_and_reversed_tables_come_out_sorted)
{
    // Distinct ascending symbols: every sub-range is already in order; the
    // reverse puts every pivot at an end. Both stress the pending stack.
    for (bool reversed : {false, true}) {
        symbols s(50000);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<uint16_t>(reversed ? 60000 - i : i + 1);
        std::vector<uint32_t> P = quicksorted(s);
        for (size_t i = 0; i < P.size(); ++i)
            ASSERT_EQ(P[i], reversed ? s.size() - 1 - i : i);
    }
}

TEST(rotation_order, quicksort_leaves_rotation_0_where_the_independent_oracle_does)
{
    // Sorting correctly is not enough: among identical rotations the row
    // of rotation 0 is what stored files hold.
    std::mt19937 rng(5);
    std::vector<symbols> cases;
    for (size_t len = 1; len <= 40; ++len)
        cases.push_back(symbols(len, 3));
    for (size_t k = 2; k <= 30; ++k) {
        cases.push_back(repeat({1, 2}, k));
        cases.push_back(repeat({5, 1, 5}, k));
        cases.push_back(repeat(random_symbols(rng, 1 + rng() % 9, 4), k));
    }
    for (const symbols& s : cases) {
        std::vector<uint32_t> P(s.size());
        int32_t row = bwt16::reference::rotation_order_quicksort(s.data(), static_cast<uint32_t>(s.size()), P.data());
        ASSERT_EQ(row, oracle_index(s)) << "n " << s.size();
    }
}
