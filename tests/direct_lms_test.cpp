// Level 0's direct sort of the LMS suffixes, which noise-like text takes in
// place of stage 1: the suffix array and the forward output against the
// naive sort and the reference quicksort, with the counters telling which
// way each input went, so that no case passes by never taking it.

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

#include "bwt16/direct_lms.h"
#include "bwt16/suffix_sort.h"
#include "bwt16/transform.h"
#include "families.h"
#include "reference/reference.h"
#include "support.h"
#include "symbolfile/work_count.h"

using namespace test;

namespace {

enum class route { direct, dropped, induced };

std::string route_name(route r)
{
    return r == route::direct ? "direct" : r == route::dropped ? "dropped" : "induced";
}

// The route suffix_sort took on s, and its suffix array.
route sort_route(const symbols& s, std::vector<uint32_t>& sa)
{
    sa.assign(s.size(), 0);
    std::vector<uint32_t> buckets(bwt16::detail::suffix_buckets);
    bwt16::detail::work_count = {};
    bwt16::detail::suffix_sort(s.data(), static_cast<uint32_t>(s.size()), sa.data(), buckets.data());
    const auto& w = bwt16::detail::work_count;
    EXPECT_LE(w.direct_sorted + w.direct_dropped, 1u);
    return w.direct_sorted ? route::direct : w.direct_dropped ? route::dropped : route::induced;
}

// Noise with `copies` pieces of lengths [lo, hi] copied elsewhere.
symbols noise_with_copies(uint32_t seed, size_t n, int copies, size_t lo, size_t hi)
{
    std::mt19937 rng(seed);
    symbols s = random_symbols(rng, n, 65536);
    while (copies-- > 0) {
        size_t len = lo + rng() % (hi - lo + 1), from = rng() % (n - len), to = rng() % (n - len);
        std::copy_n(s.begin() + static_cast<long>(from), len, s.begin() + static_cast<long>(to));
    }
    return s;
}

// Noise with copies of pieces, each with the low bit of one symbol
// flipped: ties on the key that only the text after it breaks (the key
// holds part of the third symbol).
symbols noise_with_near_copies(uint32_t seed, size_t n, int copies)
{
    std::mt19937 rng(seed);
    symbols s = random_symbols(rng, n, 65536);
    while (copies-- > 0) {
        size_t len = 12, from = rng() % (n - len), to = rng() % (n - len);
        std::copy_n(s.begin() + static_cast<long>(from), len, s.begin() + static_cast<long>(to));
        s[to + 1 + rng() % (len - 1)] ^= 1;
    }
    return s;
}

// Noise whose last `tail` symbols also stand earlier: suffixes near the end
// tie with longer ones up to the end, where the shorter sorts first.
symbols noise_with_copied_tail(uint32_t seed, size_t n, size_t tail)
{
    std::mt19937 rng(seed);
    symbols s = random_symbols(rng, n, 65536);
    std::copy_n(s.begin() + static_cast<long>(n / 3), tail, s.end() - static_cast<long>(tail));
    return s;
}

symbols noise_with_runs(uint32_t seed, size_t n)
{
    std::mt19937 rng(seed);
    symbols s = random_symbols(rng, n, 65536);
    for (size_t at = 0; at + 64 < n; at += 50 + rng() % 400)
        std::fill_n(s.begin() + static_cast<long>(at), 2 + rng() % 60, static_cast<uint16_t>(rng()));
    return s;
}

symbols noise(uint32_t seed, size_t n, uint32_t alphabet = 65536)
{
    std::mt19937 rng(seed);
    return random_symbols(rng, n, alphabet);
}

// T's LMS positions in suffix order, by the naive sort's suffix array.
std::vector<uint32_t> naive_sorted_lms(const symbols& s)
{
    size_t n = s.size();
    std::vector<bool> stype(n + 1, false);
    for (size_t i = n - 1; i-- > 0;)
        stype[i] = s[i] < s[i + 1] || (s[i] == s[i + 1] && stype[i + 1]);
    std::vector<uint32_t> lms;
    for (uint32_t j : naive_suffix_array(s))
        if (j > 0 && stype[j] && !stype[j - 1])
            lms.push_back(j);
    return lms;
}

struct direct_case {
    const char* name;
    symbols s;
    route expected;
};

std::vector<direct_case> direct_cases()
{
    return {
        // Below, at and past the sample's full size (16 symbols a sample).
        {"noise 64", noise(1, 64), route::direct},
        {"noise 300", noise(2, 300), route::direct},
        {"noise 1023", noise(3, 1023), route::direct},
        {"noise 1024", noise(4, 1024), route::direct},
        {"noise 65535", noise(5, 65535), route::direct},
        {"noise 65536", noise(6, 65536), route::direct},
        {"noise 65537", noise(7, 65537), route::direct},
        {"noise 400000", noise(8, 400000), route::direct},
        // Ties past the three symbols of the key, settled on the text.
        {"noise with short copies", noise_with_copies(9, 200000, 100, 4, 24), route::direct},
        {"noise with near copies", noise_with_near_copies(17, 200000, 150), route::direct},
        {"noise with a copied tail", noise_with_copied_tail(10, 100000, 40), route::direct},
        {"noise with runs", noise_with_runs(11, 200000), route::direct},
        // A long copy the sample misses: its ties take more than the cap,
        // and the attempt is dropped for the induced scans.
        {"noise with a long copy", noise_with_copies(12, 1 << 20, 1, 8000, 8000), route::dropped},
        {"noise with long copies", noise_with_copies(13, 1 << 20, 3, 3000, 5000), route::dropped},
        // Not noise: the induced scans from the start.
        {"noise over 4096 symbols", noise(18, 400000, 4096), route::direct},
        {"noise over 32768 symbols", noise(19, 400000, 32768), route::direct},
        {"noise over 256 symbols", noise(14, 200000, 256), route::induced},
        {"noise over 1024 symbols", noise(15, 200000, 1024), route::induced},
        {"stereo", inverted_stereo(1 << 16, 7), route::induced},
        {"low/high", low_high(1 << 16, 7), route::induced},
        {"repeated noise", repeat(noise(16, 1000), 20), route::induced},
    };
}

}  // namespace

TEST(direct_lms, suffix_array_matches_the_naive_sort_on_every_route)
{
    for (const auto& c : direct_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> sa;
        route r = sort_route(c.s, sa);
        EXPECT_EQ(route_name(r), route_name(c.expected));
        ASSERT_EQ(sa, naive_suffix_array(c.s));
    }
}

TEST(direct_lms, sorts_the_lms_suffixes_or_says_it_did_not)
{
    // The direct sort's own result, before the final scans (which hide
    // most misorders of the seeds: they re-place every S-type suffix).
    for (const auto& c : direct_cases()) {
        SCOPED_TRACE(c.name);
        uint32_t n = static_cast<uint32_t>(c.s.size()), m = 0;
        std::vector<uint32_t> sa(n), cnt(65536), heads(65536), lms_count(65536);
        for (uint16_t v : c.s)
            ++cnt[v];
        bool done = bwt16::detail::direct_lms_sort(c.s.data(), n, cnt.data(), sa.data(), heads.data(),
                                                   lms_count.data(), m);
        ASSERT_EQ(done, c.expected == route::direct);
        if (!done)
            continue;
        std::vector<uint32_t> expected = naive_sorted_lms(c.s), counts(65536);
        ASSERT_EQ(m, expected.size());
        EXPECT_EQ(std::vector<uint32_t>(sa.begin(), sa.begin() + m), expected);
        for (uint32_t j : expected)
            ++counts[c.s[j]];
        EXPECT_EQ(lms_count, counts);
    }
}

TEST(direct_lms, ties_past_the_key_are_compared_on_the_text)
{
    // The cases with copies must reach the text compares, or they test the
    // key alone: the sorter's count then exceeds the plain scans' n a pass.
    for (const auto& c : direct_cases()) {
        if (c.expected != route::direct || std::string(c.name).find("cop") == std::string::npos)
            continue;
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> sa;
        ASSERT_EQ(route_name(sort_route(c.s, sa)), route_name(route::direct));
        EXPECT_GT(bwt16::detail::work_count.direct_ties, 0u);
    }
}

TEST(direct_lms, the_counting_sort_leaves_little_to_insertion)
{
    // Noise over part of the alphabet too: the key's top bits, which pick
    // the slots, must be bits that vary, or insertion does the sorting.
    for (uint32_t alphabet : {65536u, 32768u, 4096u}) {
        SCOPED_TRACE(alphabet);
        symbols s = noise(20 + alphabet, 400000, alphabet);
        std::vector<uint32_t> sa;
        ASSERT_EQ(route_name(sort_route(s, sa)), route_name(route::direct));
        EXPECT_LE(bwt16::detail::work_count.direct_moves, s.size() / 12);
    }
}

TEST(direct_lms, forward_output_matches_the_reference_order)
{
    for (const auto& c : direct_cases()) {
        SCOPED_TRACE(c.name);
        uint32_t n = static_cast<uint32_t>(c.s.size());
        std::vector<uint32_t> P(n);
        int32_t expected_index = bwt16::reference::rotation_order_quicksort(c.s.data(), n, P.data());
        symbols expected(n);
        for (uint32_t k = 0; k < n; ++k)
            expected[k] = c.s[P[k] == 0 ? n - 1 : P[k] - 1];
        symbols last(n);
        int32_t index = -1;
        bwt16::detail::work_count = {};
        ASSERT_EQ(bwt16::forward_transform(c.s, last, index), bwt16::result::ok);
        if (c.expected == route::direct) {
            EXPECT_EQ(bwt16::detail::work_count.direct_sorted, 1u);
        }
        EXPECT_EQ(index, expected_index);
        EXPECT_EQ(last, expected);
    }
}
