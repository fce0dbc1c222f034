// The selection that places rotation 0 among identical rotations: the tree
// path, the plain path and the rotation quicksort itself must leave the
// followed entry in the same row, on every kind of rank pattern.

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

#include "adversary.h"
#include "bwt16/rotation_order.h"
#include "bwt16/quicksort.h"
#include "reference/reference.h"
#include "bwt16/tie_row.h"
#include "bwt16/inverse_transform.h"
#include "bwt16/transform.h"
#include "support.h"
#include "tie_oracle.h"

using namespace test;

namespace {

// Keys of S = w^k: K[x] = rank of class x mod p.
std::vector<uint32_t> keys(const std::vector<uint32_t>& ranks, uint32_t k)
{
    std::vector<uint32_t> K;
    for (uint32_t j = 0; j < k; ++j)
        K.insert(K.end(), ranks.begin(), ranks.end());
    return K;
}

uint32_t by_quicksort(std::vector<uint32_t> K, uint32_t at = 0)
{
    bwt16::detail::follow_entry track{at};
    bwt16::detail::quicksort_rotations(
        K.data(), 0, static_cast<uint32_t>(K.size()) - 1,
        [&K](uint32_t x, uint32_t y) { return (K[x] > K[y]) - (K[x] < K[y]); }, track);
    return track.at;
}

// Scratch of `bytes`; 0 means plain scans throughout.
uint32_t by_selection(std::vector<uint32_t> K, size_t bytes, uint32_t at = 0)
{
    uint32_t n = static_cast<uint32_t>(K.size());
    std::vector<uint32_t> scratch(bytes / 4 + 1);
    // Handover 0: the tree from the first partition on.
    return bwt16::detail::tie_row(K.data(), n, at, scratch.data(), bytes, 0).index;
}

void expect_same_row(const std::vector<uint32_t>& ranks, uint32_t k, const std::string& what)
{
    std::vector<uint32_t> K = keys(ranks, k);
    uint32_t expected = by_quicksort(K);
    uint32_t n = static_cast<uint32_t>(K.size());
    size_t tree = bwt16::detail::selection_scratch_bytes(n), parts = bwt16::detail::selection_parts_bytes(n);
    ASSERT_EQ(by_selection(K, 0), expected) << what << " plain";
    ASSERT_EQ(by_selection(K, tree), expected) << what << " tree";
    ASSERT_EQ(by_selection(K, tree + parts), expected) << what << " tree with parts";
}

}  // namespace

TEST(selection, tree_and_plain_paths_leave_the_entry_where_the_quicksort_does)
{
    std::mt19937 rng(21);
    for (uint32_t p : {1u, 2u, 3u, 5u, 8u, 9u, 17u, 64u, 65u, 200u, 1000u}) {
        for (uint32_t k : {2u, 3u, 4u, 7u, 9u, 16u, 31u, 100u}) {
            if (uint64_t{p} * k > 200000)
                continue;
            std::vector<uint32_t> ranks(p);
            std::iota(ranks.begin(), ranks.end(), 0u);
            std::string at = " p " + std::to_string(p) + " k " + std::to_string(k);
            expect_same_row(ranks, k, "ascending" + at);
            std::reverse(ranks.begin(), ranks.end());
            expect_same_row(ranks, k, "descending" + at);
            for (uint32_t c = 0; c < p; ++c)  // organ pipe
                ranks[c] = std::min(c, p - 1 - c);
            expect_same_row(ranks, k, "organ pipe" + at);
            std::iota(ranks.begin(), ranks.end(), 0u);
            std::shuffle(ranks.begin(), ranks.end(), rng);
            expect_same_row(ranks, k, "random" + at);
            for (auto& r : ranks)  // few distinct ranks: long runs equal to the pivot
                r = rng() % 3;
            expect_same_row(ranks, k, "three ranks" + at);
        }
    }
}

TEST(selection, leaves_the_entry_where_the_independent_quicksort_leaves_rotation_0)
{
    // w of distinct symbols: rotations of w^k in the same class are
    // identical and others differ at their first symbol, so the symbols
    // themselves are keys with the rotations' order. The selection on them
    // must give the row of the oracle, which shares no code with it.
    std::mt19937 rng(8);
    std::vector<std::pair<std::string, symbols>> roots;
    for (uint32_t p : {2u, 3u, 5u, 9u, 16u, 33u}) {
        symbols w(p);
        std::iota(w.begin(), w.end(), uint16_t{1});
        roots.push_back({"ascending", w});
        std::reverse(w.begin(), w.end());
        roots.push_back({"descending", w});
        for (uint32_t c = 0; c < p; ++c)  // organ pipe: evens up, odds down
            w[c] = static_cast<uint16_t>(c % 2 == 0 ? c + 1 : 2 * p - c);
        roots.push_back({"organ pipe", w});
        std::shuffle(w.begin(), w.end(), rng);
        roots.push_back({"random", w});
    }
    for (uint32_t p : {9u, 25u})
        roots.push_back({"adversary", killer_input(killer_ranks(p, 5), 1)});
    for (const auto& [name, w] : roots) {
        for (uint32_t k : {2u, 3u, 5u, 8u, 11u}) {
            if (w.size() * k > 400)
                continue;
            symbols s = repeat(w, k);
            std::vector<uint32_t> K(s.begin(), s.end());
            uint32_t n = static_cast<uint32_t>(K.size());
            size_t tree = bwt16::detail::selection_scratch_bytes(n);
            size_t parts = bwt16::detail::selection_parts_bytes(n);
            auto expected = static_cast<uint32_t>(oracle_index(s));
            std::string at = name + " p " + std::to_string(w.size()) + " k " + std::to_string(k);
            ASSERT_EQ(by_selection(K, 0), expected) << at << " plain";
            ASSERT_EQ(by_selection(K, tree), expected) << at << " tree";
            ASSERT_EQ(by_selection(K, tree + parts), expected) << at << " tree with parts";
        }
    }
}

TEST(selection, tree_and_plain_paths_agree_on_adversarial_ranks)
{
    // An odd k keeps the first pivot off rotation 0's class, where the
    // adversary has least hold.
    for (uint32_t p : {9u, 50u, 333u, 1500u})
        for (uint32_t k : {2u, 5u, 21u})
            expect_same_row(killer_ranks(p, k), k, "adversary p " + std::to_string(p) + " k " +
                                                       std::to_string(k));
}

TEST(selection, tree_jumps_at_leaf_edges_follow_every_entry_where_the_quicksort_does)
{
    // Keys laid out so that the tree's scans meet one edge case each (leaves
    // of 64 keys); every entry is followed, as a wrong index there changes
    // the partitions around it and so the rows of some entries only.
    struct span_of_keys {
        uint32_t first, last, key;
    };
    struct {
        const char* name;
        uint32_t n, filler;
        std::vector<span_of_keys> keys;
    } cases[] = {
        // The pivot (5) at 65; after one swap (1 and 128), the left scan
        // runs to 64, where the second leaf begins with the only key above.
        {"last index begins a leaf", 130, 2,
         {{1, 1, 9}, {64, 64, 9}, {129, 129, 9}, {65, 65, 5}, {128, 128, 0}}},
        // The pivot (5) at 256; from 257 the next key above lies in leaf 7,
        // past leaf 6, whose greatest key equals the pivot.
        {"leaf whose greatest equals the pivot", 512, 1,
         {{256, 256, 5}, {400, 400, 5}, {460, 460, 9}, {511, 511, 9}}},
        // The pivot (5) at 512, and keys above it on the right but for two;
        // the second swap, with the tree in use, takes leaf 1's greatest
        // key (9 at 100) away. In the left half's partition (pivot 1) the
        // next key above then lies in leaf 2, at 150.
        {"greatest key swapped out of its leaf", 1024, 1,
         {{512, 512, 5}, {20, 20, 9}, {100, 100, 9}, {150, 150, 3}, {513, 1020, 9}, {1023, 1023, 9}}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> K(c.n, c.filler);
        for (const span_of_keys& k : c.keys)
            std::fill(K.begin() + k.first, K.begin() + k.last + 1, k.key);
        size_t tree = bwt16::detail::selection_scratch_bytes(c.n);
        size_t parts = bwt16::detail::selection_parts_bytes(c.n);
        for (uint32_t at = 0; at < c.n; ++at) {
            uint32_t expected = by_quicksort(K, at);
            ASSERT_EQ(by_selection(K, tree, at), expected) << c.name << " tree, entry " << at;
            ASSERT_EQ(by_selection(K, tree + parts, at), expected) << c.name << " parts, entry " << at;
        }
    }
}

TEST(selection, forward_path_on_an_adversarial_input_gives_the_quicksorts_index)
{
    // Small enough for the quicksort of the symbols themselves.
    for (uint32_t k : {3u, 7u}) {
        symbols s = killer_input(killer_ranks(61, k), k);
        symbols work = s;
        std::vector<uint32_t> P(s.size());
        uint32_t n = static_cast<uint32_t>(s.size());
        EXPECT_EQ(bwt16::reference::rotation_order(work.data(), n, P.data()),
                  bwt16::reference::rotation_order_quicksort(s.data(), n, P.data()))
            << "k " << k;
    }
}

TEST(selection, past_the_handover_the_symbols_lent_to_the_tree_come_back)
{
    // Long enough for the plain scans to hand over: the tree then lives in
    // the symbols' repeated tail, which must be whole again afterwards, in
    // the row's order and in the last column.
    uint32_t k = 13;
    symbols s = killer_input(killer_ranks(1999, k), k);
    uint32_t n = static_cast<uint32_t>(s.size());
    std::vector<uint32_t> K = keys(killer_ranks(1999, k), k);
    symbols work = s;
    std::vector<uint32_t> P(n);
    int32_t index = bwt16::reference::rotation_order(work.data(), n, P.data());
    EXPECT_EQ(work, s) << "symbols not restored";
    EXPECT_EQ(static_cast<uint32_t>(index), by_quicksort(K));
    symbols last(n), back(n);
    ASSERT_EQ(bwt16::forward_transform(s, last, index), bwt16::result::ok);
    ASSERT_EQ(bwt16::inverse_transform(last, index, back), bwt16::result::ok);
    EXPECT_EQ(back, s);
}
