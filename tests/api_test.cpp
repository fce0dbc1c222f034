// The in-memory API: the programs' results, and its error values.

#include <gtest/gtest.h>

#include "bwt16/forward.h"
#include "bwt16/transform.h"
#include "support.h"
#include "bwt16/inverse_transform.h"

using namespace test;
using bwt16::result;

TEST(api, forward_gives_the_programs_last_column_and_index)
{
    struct {
        symbols in, last;
        int32_t index;
    } cases[] = {{{0x6162, 0x616E, 0x616E}, {0x616E, 0x616E, 0x6162}, 0},
                 {{256, 255}, {256, 255}, 1},
                 {{0, 0}, {0, 0}, 1},
                 {{}, {}, 0}};
    for (const auto& c : cases) {
        symbols last(c.in.size());
        int32_t index = -5;
        ASSERT_EQ(bwt16::forward_transform(c.in, last, index), result::ok);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(index, c.index);
        // In place, with the caller's work table.
        symbols in_place = c.in;
        std::vector<uint32_t> work(c.in.size());
        ASSERT_EQ(bwt16::forward_transform(std::span<uint16_t>(in_place), work, index), result::ok);
        EXPECT_EQ(in_place, c.last);
        EXPECT_EQ(index, c.index);
    }
}

TEST(api, inverse_undoes_forward_in_both_forms)
{
    std::mt19937 rng(11);
    for (const symbols& s : {random_symbols(rng, 50000, 65536), repeat({1, 2, 3}, 3000), symbols{9}}) {
        symbols last(s.size()), back(s.size());
        int32_t index;
        ASSERT_EQ(bwt16::forward_transform(s, last, index), result::ok);
        ASSERT_EQ(bwt16::inverse_transform(last, index, back), result::ok);
        EXPECT_EQ(back, s);
        std::vector<uint32_t> table(s.size());
        std::vector<uint16_t> scratch(bwt16::inverse_scratch_size(s.size()));
        ASSERT_EQ(bwt16::inverse_transform(std::span<uint16_t>(last), index, table, scratch), result::ok);
        EXPECT_EQ(last, s);
    }
}

TEST(api, invalid_input_is_an_error_value)
{
    symbols three{1, 2, 3}, two(2), out(3);
    int32_t index;
    EXPECT_EQ(bwt16::forward_transform(three, two, index), result::size_mismatch);
    EXPECT_EQ(bwt16::inverse_transform(three, 0, two), result::size_mismatch);
    for (int32_t bad : {-1, 3, INT32_MAX, INT32_MIN})
        EXPECT_EQ(bwt16::inverse_transform(three, bad, out), result::index_range) << bad;
    // With no symbols the index is never used.
    symbols none;
    EXPECT_EQ(bwt16::inverse_transform(none, -7, none), result::ok);
}

TEST(api, forward_matches_the_quicksort_on_every_path)
{
    // Aperiodic input takes the column from the sorter's final scans, periodic
    // input from the sorted positions; both must give the quicksort's bytes.
    std::mt19937 rng(22);
    auto expect_quicksort = [](const symbols& s) {
        uint32_t n = static_cast<uint32_t>(s.size());
        std::vector<uint32_t> P(n);
        int32_t want_index = bwt16::rotation_order_quicksort(s.data(), n, P.data());
        symbols want(n);
        for (uint32_t k = 0; k < n; ++k)
            want[k] = bwt16::preceding_symbol(s.data(), n, P[k]);
        symbols last(n);
        int32_t index = -5;
        ASSERT_EQ(bwt16::forward_transform(s, last, index), result::ok);
        ASSERT_EQ(last, want) << "n " << n;
        ASSERT_EQ(index, want_index) << "n " << n;
    };
    for (uint32_t alphabet : {1u, 2u, 4u, 65536u})
        for (int t = 0; t < 300; ++t)
            expect_quicksort(random_symbols(rng, 1 + rng() % 200, alphabet));
    for (size_t n : {63, 64, 65, 127, 128, 129, 1000}) {
        expect_quicksort(random_symbols(rng, n, 3));
        expect_quicksort(fibonacci(n));
        symbols near = repeat({5, 7, 5}, n / 3 + 1);
        near[rng() % near.size()] = 6;  // a periodic root broken once
        expect_quicksort(near);
        expect_quicksort(repeat(random_symbols(rng, 1 + n % 7, 3), 5));  // periodic
    }
}

TEST(api, forward_column_matches_the_position_table_at_scale)
{
    // Sizes past the small cases, where level 0's blocks, names and
    // recursion all have room to go wrong: the column written by the final
    // scans against the one read from the sorted positions.
    std::mt19937 rng(23);
    auto by_positions = [](const symbols& s, int32_t& index) {
        uint32_t n = static_cast<uint32_t>(s.size());
        symbols work = s;
        std::vector<uint32_t> P(n);
        index = bwt16::rotation_order(work.data(), n, P.data());
        symbols last(n);
        for (uint32_t k = 0; k < n; ++k)
            last[k] = bwt16::preceding_symbol(s.data(), n, P[k]);
        return last;
    };
    symbols runs;  // silence and bursts, as audio has
    while (runs.size() < 150000) {
        runs.insert(runs.end(), 1 + rng() % 3000, 0);
        symbols burst = random_symbols(rng, 1 + rng() % 2000, 64);
        runs.insert(runs.end(), burst.begin(), burst.end());
    }
    symbols copied = random_symbols(rng, 120000, 65536);  // a third copied over the next
    std::copy(copied.begin(), copied.begin() + 40000, copied.begin() + 40000);
    for (const symbols& s : {random_symbols(rng, 100003, 65536), random_symbols(rng, 65599, 4),
                             fibonacci(131072), thue_morse(100000), runs, copied}) {
        int32_t want_index;
        symbols want = by_positions(s, want_index);
        symbols last(s.size());
        int32_t index = -5;
        ASSERT_EQ(bwt16::forward_transform(s, last, index), result::ok);
        ASSERT_EQ(index, want_index) << "n " << s.size();
        ASSERT_EQ(last, want) << "n " << s.size();
    }
}
