// The interleaved walk against the straightforward one, in many shapes,
// and both against the forward transform.

#include <gtest/gtest.h>

#include "bwt16/rotation_order.h"
#include "reference/reference.h"
#include "support.h"
#include "unbwt16/walk.h"

using namespace test;
using bwt16::detail::walk_shape;

namespace {

std::vector<uint32_t> successors(const symbols& last, const walk_shape& shape)
{
    uint32_t n = static_cast<uint32_t>(last.size());
    std::vector<uint32_t> T(n);
    std::vector<unsigned char> scratch(bwt16::detail::walk_scratch_bytes(n, shape));
    bwt16::detail::successor_table(last.data(), n, T.data(), scratch.data(), shape);
    return T;
}

symbols walked(const symbols& last, uint32_t index, const walk_shape* shape)
{
    uint32_t n = static_cast<uint32_t>(last.size());
    if (!shape) {
        std::vector<uint32_t> T = successors(last, {1, 1, 1});
        symbols out(n);
        bwt16::reference::walk_simple(last.data(), n, index, T.data(), out.data());
        return out;
    }
    // Scratch starting off any alignment, as a caller's span may, and the
    // output written over the last column, as the in-place API does.
    std::vector<unsigned char> scratch(bwt16::detail::walk_scratch_bytes(n, *shape) + 3);
    std::vector<uint32_t> T(n);
    symbols out = last;
    bwt16::detail::successor_table(out.data(), n, T.data(), scratch.data() + 3, *shape);
    bwt16::detail::walk_interleaved(n, index, T.data(), scratch.data() + 3, out.data(), *shape);
    return out;
}

symbols forward(symbols s, int32_t& index)
{
    std::vector<uint32_t> P(s.size());
    uint32_t n = static_cast<uint32_t>(s.size());
    index = bwt16::reference::rotation_order(s.data(), n, P.data());
    symbols last(n);
    for (uint32_t k = 0; k < n; ++k)
        last[k] = bwt16::detail::preceding_symbol(s.data(), n, P[k]);
    return last;
}

// 2^18 symbols, so that rows go four to a bucket of the symbol lookup and
// the last bucket ends at the last row; its four rows begin with four
// values that occur once each.
symbols top_bucket_of_four(std::mt19937& rng)
{
    symbols s = random_symbols(rng, 1 << 18, 3);
    for (uint16_t v = 0; v < 4; ++v)
        s[1000 + 7 * v] = static_cast<uint16_t>(60000 + v);
    return s;
}

// Workers, start spacing and block sizes, down to one symbol a block, and
// the seed of the starts' offsets: fixed ones, and fresh at every call (the
// output is the same wherever the chains start).
const walk_shape shapes[] = {{1, 4096, 16384, 1}, {2, 8192, 16384}, {8, 32768, 16384, 2},
                             {1, 3, 1, 3},        {1, 3, 1},        {2, 7, 5, 4},
                             {3, 64, 16},         {8, 1000, 3, 5},  {4, 1, 2}};

}  // namespace

TEST(inverse, walks_invert_the_forward_transform_in_every_shape)
{
    std::mt19937 rng(7);
    std::vector<symbols> inputs{{5}, {1, 2}, {0, 0}, repeat({1, 2}, 100), symbols(1000, 9),
                                repeat({4, 1, 4, 2}, 3000), fibonacci(20000),
                                random_symbols(rng, 15, 65536),  // fewer than the chains
                                random_symbols(rng, 300000, 65536),
                                random_symbols(rng, 300000, 3), top_bucket_of_four(rng)};
    for (const symbols& s : inputs) {
        int32_t index = 0;
        symbols last = forward(s, index);
        ASSERT_EQ(walked(last, static_cast<uint32_t>(index), nullptr), s) << "n " << s.size();
        for (const walk_shape& shape : shapes)
            ASSERT_EQ(walked(last, static_cast<uint32_t>(index), &shape), s)
                << "n " << s.size() << " threads " << shape.threads << " starts " << shape.starts
                << " block " << shape.block << " seed " << shape.seed;
    }
}

TEST(inverse, interleaved_walk_repeats_a_short_cycle_as_the_simple_walk_does)
{
    // Random last columns split the successor table into many cycles;
    // every index must give what the straightforward walk gives. Sizes sit
    // around the block and start spacings.
    std::mt19937 rng(8);
    for (uint32_t n : {1u, 2u, 3u, 15u, 16u, 17u, 63u, 64u, 65u, 1000u, 5000u, 16383u, 16385u, 70000u}) {
        for (int t = 0; t < 4; ++t) {
            symbols last = random_symbols(rng, n, t % 2 ? 4 : 65536);
            uint32_t index = t == 0 ? 0 : t == 1 ? n - 1 : rng() % n;
            symbols expected = walked(last, index, nullptr);
            for (const walk_shape& shape : shapes)
                ASSERT_EQ(walked(last, index, &shape), expected)
                    << "n " << n << " index " << index << " threads " << shape.threads
                    << " starts " << shape.starts << " block " << shape.block;
        }
    }
}

TEST(inverse, successor_table_is_the_same_with_any_number_of_workers)
{
    std::mt19937 rng(17);
    for (uint32_t n : {1u, 7u, 1000u, 100000u}) {
        symbols last = random_symbols(rng, n, n % 2 ? 5 : 65536);
        std::vector<uint32_t> one = successors(last, {1, 1, 1});
        for (uint32_t threads : {2u, 3u, 8u})
            ASSERT_EQ(successors(last, {threads, 1, 1}), one) << "n " << n << " threads " << threads;
    }
}
