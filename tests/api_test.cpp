// The in-memory API: the programs' results, and its error values.

#include <gtest/gtest.h>
#include <sched.h>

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

TEST(api, inverse_scratch_size_is_a_function_of_n_alone)
{
    // Sized while the caller may run on one core, the in-place inverse
    // must still succeed once it may run on all (and start its workers).
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "one allowed CPU: nothing to change";
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    const size_t sizes[] = {0, 1, 5, 70000, size_t{4} << 20, size_t{20} << 20, size_t{1} << 30};
    std::vector<size_t> on_one;
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    for (size_t n : sizes)
        on_one.push_back(bwt16::inverse_scratch_size(n));
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    for (size_t i = 0; i < std::size(sizes); ++i)
        EXPECT_EQ(bwt16::inverse_scratch_size(sizes[i]), on_one[i]) << "n " << sizes[i];
    EXPECT_EQ(on_one[0], 0u) << "no symbols need no scratch";

    std::mt19937 rng(19);
    symbols last = random_symbols(rng, size_t{4} << 20, 65536);  // two workers' worth
    symbols expected(last.size());
    ASSERT_EQ(bwt16::inverse_transform(last, 12345, expected), result::ok);
    std::vector<uint32_t> table(last.size());
    std::vector<uint16_t> scratch(on_one[4]);
    ASSERT_EQ(bwt16::inverse_transform(std::span<uint16_t>(last), 12345, table, scratch), result::ok);
    EXPECT_EQ(last, expected);

    // No symbols: no table and no scratch, and any index.
    symbols none;
    EXPECT_EQ(bwt16::inverse_transform(std::span<uint16_t>(none), -3, std::span<uint32_t>(),
                                       std::span<uint16_t>()),
              result::ok);
}
