// The in-memory API: the programs' results, and its error values.

#include <gtest/gtest.h>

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
    // Every span of the wrong size, shorter or longer: the work table holds
    // exactly n entries or at least forward_work_size(n).
    symbols four(4), in_place{1, 2, 3};
    std::vector<uint32_t> work;
    std::vector<uint16_t> scratch(bwt16::inverse_scratch_size(3));
    EXPECT_EQ(bwt16::forward_transform(three, four, index), result::size_mismatch);
    EXPECT_EQ(bwt16::inverse_transform(three, 0, four), result::size_mismatch);
    EXPECT_EQ(four, symbols(4)) << "a size mismatch writes nothing";
    for (size_t entries : {size_t{2}, size_t{4}, bwt16::forward_work_size(3) - 1}) {
        work.assign(entries, 0);
        EXPECT_EQ(bwt16::forward_transform(std::span<uint16_t>(in_place), work, index), result::size_mismatch)
            << entries;
    }
    for (size_t entries : {size_t{2}, size_t{4}}) {
        work.assign(entries, 0);
        EXPECT_EQ(bwt16::inverse_transform(std::span<uint16_t>(in_place), 0, work, scratch), result::size_mismatch)
            << entries;
    }
    EXPECT_EQ(in_place, (symbols{1, 2, 3}));
    // With no symbols the index is never used.
    symbols none;
    EXPECT_EQ(bwt16::inverse_transform(none, -7, none), result::ok);
}

TEST(api, work_sizes_saturate_instead_of_wrapping)
{
    // A caller sizing a table from a count it was given must never get a
    // small number back for a huge one.
    EXPECT_EQ(bwt16::forward_work_size(SIZE_MAX), SIZE_MAX);
    EXPECT_GE(bwt16::forward_work_size(SIZE_MAX - 5), SIZE_MAX - 5);
    EXPECT_GT(bwt16::forward_work_size(1000), 1000u);
    EXPECT_GE(bwt16::inverse_scratch_size(SIZE_MAX), bwt16::inverse_scratch_size(1000));
}
