// The interleaved walk against the straightforward one, and both against
// the forward transform.

#include <gtest/gtest.h>

#include "bwt16/forward.h"
#include "support.h"
#include "unbwt16/inverse.h"

using namespace test;

namespace {

symbols walked(const symbols& last, uint32_t index, bool interleaved)
{
    uint32_t n = static_cast<uint32_t>(last.size());
    std::vector<uint32_t> T(n);
    bwt16::successor_table(last.data(), n, T.data());
    symbols out(n);
    if (interleaved) {
        std::vector<uint16_t> scratch(bwt16::walk_scratch_size(n));
        std::vector<uint32_t> before = T;
        bwt16::walk_interleaved(last.data(), n, index, T.data(), scratch.data(), out.data());
        EXPECT_EQ(T, before) << "successor table not restored";
    } else {
        bwt16::walk_simple(last.data(), n, index, T.data(), out.data());
    }
    return out;
}

symbols forward(symbols s, int32_t& index)
{
    std::vector<uint32_t> P(s.size());
    uint32_t n = static_cast<uint32_t>(s.size());
    index = bwt16::rotation_order(s.data(), n, P.data());
    symbols last(n);
    for (uint32_t k = 0; k < n; ++k)
        last[k] = bwt16::preceding_symbol(s.data(), n, P[k]);
    return last;
}

}  // namespace

TEST(inverse, both_walks_invert_the_forward_transform)
{
    std::mt19937 rng(7);
    std::vector<symbols> inputs{{5}, {1, 2}, {0, 0}, repeat({1, 2}, 100), symbols(1000, 9),
                                repeat({4, 1, 4, 2}, 3000), fibonacci(20000),
                                random_symbols(rng, 15, 65536),  // fewer than the lanes
                                random_symbols(rng, 300000, 65536),
                                random_symbols(rng, 300000, 3)};
    for (const symbols& s : inputs) {
        int32_t index = 0;
        symbols last = forward(s, index);
        ASSERT_EQ(walked(last, static_cast<uint32_t>(index), false), s) << "n " << s.size();
        ASSERT_EQ(walked(last, static_cast<uint32_t>(index), true), s) << "n " << s.size();
    }
}

TEST(inverse, interleaved_walk_repeats_a_short_cycle_as_the_simple_walk_does)
{
    // Random last columns split the successor table into several cycles;
    // every index must give what the straightforward walk gives.
    std::mt19937 rng(8);
    for (uint32_t n : {1u, 2u, 3u, 16u, 17u, 1000u, 5000u, 70000u}) {
        for (int t = 0; t < 4; ++t) {
            symbols last = random_symbols(rng, n, t % 2 ? 4 : 65536);
            uint32_t index = t == 0 ? 0 : t == 1 ? n - 1 : rng() % n;
            ASSERT_EQ(walked(last, index, true), walked(last, index, false))
                << "n " << n << " index " << index;
        }
    }
}
