// Complexity guards that time nothing: the library's own counters (symbols
// compared, entries touched, scan steps) on the inputs that make a slow
// algorithm slow. A return of a quadratic path fails here on any machine.

#include <cmath>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>
#include <gtest/gtest.h>

#include "adversary.h"
#include "bwt16/forward_file.h"
#include "bwt16/inverse_transform.h"
#include "bwt16/rotation_order.h"
#include "bwt16/suffix_sort.h"
#include "bwt16/tie_row.h"
#include "bwt16/transform.h"
#include "symbolfile/work_count.h"
#include "families.h"
#include "support.h"
#include "unbwt16/walk.h"

using namespace test;

namespace {

uint64_t forward_work(const symbols& s)
{
    bwt16::detail::work_count = {};
    symbols last(s.size());
    int32_t index;
    EXPECT_EQ(bwt16::forward_transform(s, last, index), bwt16::result::ok);
    const auto& w = bwt16::detail::work_count;
    return w.prelude + w.sorter + w.selection;
}

symbols sample_text()
{
    bytes b = read_file(SAMPLE_PATH);
    symbols text = to_symbols(b);
    symbols s;
    while (s.size() < 200000) {  // the sample, repeated with a change each time
        s.insert(s.end(), text.begin(), text.end());
        s.back() = static_cast<uint16_t>(s.size());
    }
    return s;
}

}  // namespace

TEST(work, forward_path_is_linear_on_repetitive_and_natural_inputs)
{
    // Per symbol, the sorter scans and places each entry a few times per
    // level, and levels shrink by half; 40 a symbol leaves room for that
    // (measured: 3 on zeros, up to 12 on Fibonacci words).
    constexpr uint64_t per_symbol = 40;
    std::mt19937 rng(31);
    const uint32_t n = 1 << 17;
    struct {
        const char* name;
        symbols s;
    } cases[] = {
        {"zeros", symbols(n, 0)},
        {"repeated pair", repeat({0x6162, 0x6364}, n / 2)},
        {"near-periodic", [&] { symbols s = repeat({0x6162, 0x6364}, n / 2); s[n - 2] = 9; s[n - 1] = 7; return s; }()},
        // Every other symbol starts a candidate for the least rotation,
        // and each candidate matches the next one for nearly n symbols
        // before losing: a search that gave up only one start per
        // mismatch would be quadratic here (measured: 10 a symbol).
        {"periodic but for the last", [&] { symbols s = repeat({1, 3}, n / 2); s[n - 1] = 2; return s; }()},
        {"repeated word", repeat(random_symbols(rng, 1000, 65536), n / 1000)},
        {"fibonacci", fibonacci(n)},
        {"random", random_symbols(rng, n, 65536)},
        // Random, then the same again with its last symbol changed: half the
        // reduced problem's names repeat, each over a long stretch, so that
        // sorting them by comparison would be quadratic (measured: 10 a
        // symbol; about 2500 with the nearly-unique sort let in).
        {"half repeated", [&] {
             symbols half = random_symbols(rng, n / 2, 65536), s = repeat(half, 2);
             s.back() = static_cast<uint16_t>(s.back() + 1);
             return s;
         }()},
        {"text", sample_text()},
    };
    for (const auto& c : cases) {
        uint64_t work = forward_work(c.s);
        EXPECT_GT(work, 0u) << c.name;
        EXPECT_LE(work, per_symbol * c.s.size()) << c.name << ": " << work / c.s.size() << " a symbol";
    }
}

TEST(work, selection_stays_within_n_log_n_on_adversarial_ranks)
{
    // Against the adversary the plain scans alone do about n*p/4 steps;
    // the handover to the tree keeps the whole selection near n log n
    // (measured: about 6 n log2 n, against 1000 n of plain scans at p 4001).
    for (uint32_t p : {1999u, 4001u}) {
        uint32_t k = 13;  // odd: see killer_ranks
        symbols s = killer_input(killer_ranks(p, k), k);
        double n = static_cast<double>(s.size());
        bwt16::detail::work_count = {};
        symbols last(s.size());
        int32_t index;
        ASSERT_EQ(bwt16::forward_transform(s, last, index), bwt16::result::ok);
        uint64_t steps = bwt16::detail::work_count.selection;
        EXPECT_LE(static_cast<double>(steps), 12 * n * std::log2(n)) << "p " << p << ": " << steps;
    }
}

TEST(work, adversary_makes_plain_scans_quadratic)
{
    // The guard above is only worth something if its input is hard: with
    // no tree the same selection takes far more steps.
    uint32_t p = 1999, k = 13;
    std::vector<uint32_t> ranks = killer_ranks(p, k);
    std::vector<uint32_t> K;
    for (uint32_t j = 0; j < k; ++j)
        K.insert(K.end(), ranks.begin(), ranks.end());
    double n = static_cast<double>(K.size());
    bwt16::detail::work_count = {};
    bwt16::detail::tie_row(K.data(), static_cast<uint32_t>(K.size()), 0, nullptr, 0, 0);
    EXPECT_GT(static_cast<double>(bwt16::detail::work_count.selection), n * p / 8);
}

namespace {

struct crafted_case {
    const char* name;
    symbols s;
};

// 2^20 symbols, whose walk starts one chain in each of 1024 strides of 1024
// rows: the crafted input lines up every stride's first row on the first
// 1024 steps of its single cycle.
constexpr uint32_t strides = 1024, stride = 1024;

std::vector<crafted_case> walk_inputs()
{
    std::mt19937 rng(33);
    symbols crafted = lined_up_starts(strides, stride, 5);
    return {{"crafted", crafted},
            {"random", random_symbols(rng, crafted.size(), 65536)},
            {"text", [] { symbols s = sample_text(); s.resize(size_t{strides} * stride / 8); return s; }()}};
}

}  // namespace

TEST(work, crafted_input_lines_up_the_first_row_of_every_stride)
{
    // The guard below is only worth something if its input is hard: a
    // genuine transform (its inverse comes back, and the forward transform
    // of that gives it back) whose cycle meets every stride's first row in
    // its first `strides` steps, so that starts there leave one chain
    // n - strides steps.
    symbols s = lined_up_starts(strides, stride, 5);
    uint32_t n = static_cast<uint32_t>(s.size());
    symbols last(n), back(n);
    int32_t index;
    ASSERT_EQ(bwt16::forward_transform(s, last, index), bwt16::result::ok);
    ASSERT_EQ(bwt16::inverse_transform(last, index, back), bwt16::result::ok);
    ASSERT_EQ(back, s);
    symbols again(n);
    int32_t again_index;
    ASSERT_EQ(bwt16::forward_transform(back, again, again_index), bwt16::result::ok);
    EXPECT_EQ(again, last);
    EXPECT_EQ(again_index, index);

    std::vector<uint32_t> T(n);
    bwt16::detail::walk_shape one{1, 1, 1};
    std::vector<unsigned char> scratch(bwt16::detail::walk_scratch_bytes(n, one));
    bwt16::detail::successor_table(last.data(), n, T.data(), scratch.data(), one);
    std::vector<uint32_t> met;  // the stride first rows among the cycle's first steps
    uint32_t j = static_cast<uint32_t>(index);
    for (uint32_t t = 0; t < strides; ++t, j = T[j])
        if (j % stride == 0)
            met.push_back(j);
    EXPECT_EQ(met.size(), strides);
}

TEST(work, no_input_leaves_the_inverse_walk_to_one_chain)
{
    // The starts lie in their strides at offsets no input can know, so the
    // crafted input's cycle meets them as any other: the longest chain is
    // that of `strides` random points on a cycle, about ln(strides) times
    // n / strides (measured: 6.2-8.6 on all three inputs), where starts at
    // the strides' first rows would give the crafted input one chain of
    // n - strides steps, 1023 times.
    for (const auto& c : walk_inputs()) {
        uint32_t n = static_cast<uint32_t>(c.s.size());
        symbols last(n);
        int32_t index;
        ASSERT_EQ(bwt16::forward_transform(c.s, last, index), bwt16::result::ok);
        for (uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
            bwt16::detail::walk_shape shape{2, strides, 64, seed};
            std::vector<uint32_t> T(n);
            std::vector<unsigned char> scratch(bwt16::detail::walk_scratch_bytes(n, shape));
            symbols out = last;
            bwt16::detail::successor_table(out.data(), n, T.data(), scratch.data(), shape);
            bwt16::detail::work_count = {};
            bwt16::detail::walk_interleaved(n, static_cast<uint32_t>(index), T.data(), scratch.data(), out.data(),
                                    shape);
            ASSERT_EQ(out, c.s) << c.name;
            uint64_t longest = bwt16::detail::work_count.walk_longest;
            EXPECT_GT(longest, 0u) << c.name;
            EXPECT_LE(longest, uint64_t{16} * n / strides) << c.name << " seed " << seed;
        }
    }
}

TEST(work, forward_allocates_its_tables_and_nothing_else_on_every_family)
{
    // At 64 Ki symbols the buckets of a reduced problem of every family but
    // the copied third used to come from the heap. Now the program
    // allocates its two tables, the allocating API its one work table, and
    // the in-place API none; each run must have sorted a level in place, or
    // the family has lost its point.
    const uint32_t n = 1 << 16;
    temp_dir dir;
    for (const char* name : family_names) {
        SCOPED_TRACE(name);
        symbols s = family(name, n, 7);

        write_file(dir / "in", to_bytes(s));
        bwt16::detail::work_count = {};
        ASSERT_EQ(bwt16::detail::forward_file((dir / "in").c_str(), (dir / "out").c_str()), bwt16::detail::status_ok);
        EXPECT_EQ(bwt16::detail::work_count.tables, 2u);
        bytes out = read_file(dir / "out");

        bwt16::detail::work_count = {};
        symbols last(n);
        int32_t index = -1;
        ASSERT_EQ(bwt16::forward_transform(s, last, index), bwt16::result::ok);
        EXPECT_EQ(bwt16::detail::work_count.tables, 1u);
        if (std::string(name) != "copied_third") {
            EXPECT_GT(bwt16::detail::work_count.in_place, 0u);
        }

        symbols work = s;
        std::vector<uint32_t> P(bwt16::forward_work_size(n));
        int32_t in_place_index = -1;
        bwt16::detail::work_count = {};
        ASSERT_EQ(bwt16::forward_transform(std::span<uint16_t>(work), std::span<uint32_t>(P),
                                           in_place_index),
                  bwt16::result::ok);
        EXPECT_EQ(bwt16::detail::work_count.tables, 0u);
        EXPECT_EQ(work, last);
        EXPECT_EQ(in_place_index, index);

        // The program wrote the same, and the inverse gives the input back.
        bytes expected = to_bytes(last);
        for (int b = 0; b < 4; ++b)
            expected.push_back(static_cast<unsigned char>(static_cast<uint32_t>(index) >> (8 * b)));
        EXPECT_EQ(out, expected);
        symbols back(n);
        ASSERT_EQ(bwt16::inverse_transform(last, index, back), bwt16::result::ok);
        EXPECT_EQ(back, s);
    }
}

TEST(work, reduced_levels_in_place_stay_linear)
{
    // Deep input sorts every level in place, each again half LMS with
    // repeating names; the copied third makes names repeat over a third of
    // the input at every level. Per symbol the work stays bounded and does
    // not grow with n (measured at 64 Ki and 256 Ki symbols: deep 31 and
    // 29, copied third 14 and 13, interleaved and low/high 12 to 22): a
    // step of n log n would add an eighth from one size to the next.
    constexpr double per_symbol = 50;
    for (const char* name : {"deep", "copied_third", "interleaved", "low_high"}) {
        SCOPED_TRACE(name);
        double small = 0;
        for (uint32_t n : {1u << 16, 1u << 18}) {
            symbols s = family(name, n, 11);
            double work = static_cast<double>(forward_work(s)) / n;
            EXPECT_LE(work, per_symbol) << "n " << n;
            if (std::string(name) == "deep") {
                EXPECT_GT(bwt16::detail::work_count.in_place, uint64_t{n} / 2);
            }
            // The others may change route with n (a level nearly unique at
            // one size and not at the next); these two keep theirs.
            bool same_route = std::string(name) == "deep" || std::string(name) == "copied_third";
            if (small > 0 && same_route) {
                EXPECT_LE(work, 1.05 * small) << "per symbol at n " << n << " against " << small;
            }
            small = work;
        }
    }
}

TEST(work, s_scans_go_by_levels_from_the_level_where_the_runs_are_long)
{
    // Runs of c, each followed by a greater symbol, in noise without c:
    // bucket c's S-type part is the runs' slots, level d the runs longer
    // than d. Its levels go in one go from the first level whose runs
    // left average 16 slots (level 0) or 64 (below it), or in stage 1 4
    // where the level kept 7 in 8 of the last one's runs; run_levels
    // counts those levels' slots: in stage 1, and where the final scans
    // go by parts (from 4 Mi symbols), in the final S-scan too. The
    // expected counts come from the runs the input holds; -1: no level
    // goes in one go. With l_entries, each run is followed by as many
    // pairs of c and a smaller symbol: L-type entries that make the bucket
    // look long enough to sum its runs at a level where they do not pay,
    // the sum then kept level by level.
    struct level_case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> cycle;  // (length, times)
        int stage1_from, final_from;
        uint32_t l_entries = 0;
    };
    const level_case cases[] = {
        {"long runs", {{300, 1}}, 0, 0},
        {"mean 16", {{16, 1}}, 0, 0},
        {"runs of 15, alike", {{15, 1}}, 1, -1},
        {"runs of 5, alike", {{5, 1}}, 1, -1},
        {"runs of 4, alike but short", {{4, 1}}, -1, -1},
        {"one run in six of 65", {{1, 5}, {65, 1}}, 1, 1},
        {"one run in six of 64, alike below level 1", {{1, 5}, {64, 1}}, 2, -1},
        {"short runs, then a long one", {{1, 200}, {2, 100}, {3, 50}, {2000, 1}}, 3, 3},
        {"one long run among runs of one", {{1, 20000}, {50000, 1}}, 1, 1},
        {"summed at level 0, paying at level 1", {{1, 5}, {65, 1}}, 1, 1, 10},
        {"summed at level 0, paying at level 3", {{1, 200}, {2, 100}, {3, 50}, {2000, 1}}, 3, 3, 20},
    };
    const uint16_t c0 = 0x100;
    std::mt19937 rng(41);
    for (uint32_t n : {200003u, (1u << 22) + 77}) {
        for (const level_case& c : cases) {
            SCOPED_TRACE(c.what);
            symbols s(n);
            for (uint16_t& x : s) {
                x = static_cast<uint16_t>(rng());
                x = x == c0 ? c0 + 1 : x;
            }
            std::vector<uint32_t> lengths;
            for (auto [length, times] : c.cycle)
                lengths.insert(lengths.end(), times, length);
            uint64_t expected = 0;
            auto slots_from = [](int level, uint32_t len) {
                return level >= 0 && len > static_cast<uint32_t>(level) ? len - static_cast<uint32_t>(level) : 0u;
            };
            size_t next = 0;
            for (uint32_t at = 1 + rng() % 8;;) {
                uint32_t len = lengths[next++ % lengths.size()];
                if (at + len + 1 >= n)
                    break;
                std::fill(s.begin() + at, s.begin() + at + len, c0);
                s[at + len] = static_cast<uint16_t>(c0 + 1 + rng() % (0xFFFFu - c0));
                expected += slots_from(c.stage1_from, len);
                if (n >= (1u << 22))
                    expected += slots_from(c.final_from, len);
                at += len + 1;
                for (uint32_t k = 0; k < c.l_entries && at + 2 < n; ++k, at += 2) {
                    s[at] = c0;
                    s[at + 1] = static_cast<uint16_t>(rng() % c0);
                }
                at += rng() % 8;
            }
            std::vector<uint32_t> col(n), buckets(bwt16::detail::suffix_buckets);
            uint32_t row = 0;
            bwt16::detail::work_count = {};
            bwt16::detail::count_level0(s.data(), n, buckets.data());
            bwt16::detail::suffix_sort_last_column(s.data(), n, col.data(), buckets.data(), 0, row);
            const auto& w = bwt16::detail::work_count;
            EXPECT_EQ(w.direct_sorted + w.direct_dropped, 0u) << "n " << n;
            EXPECT_EQ(w.run_levels, expected) << "n " << n;
        }
    }
}

TEST(work, first_pass_is_linear_on_runs_of_the_least_symbol)
{
    // The least rotation's search measures each candidate's run of the
    // least symbol and passes over starts a rival's longer run rules out:
    // runs all of one length (every candidate taken, each matched far
    // past its run), runs growing (each new one wins) and shrinking (the
    // first wins, the rest passed over), the least symbol every other
    // slot, and periodic ones broken at the end, which match nearly n
    // symbols before the end decides (measured: 1 to 2.2 a symbol; a loser
    // that gave up only its own start would make the broken periodic one
    // quadratic).
    const uint32_t n = 1 << 17;
    auto runs = [&](auto length_of) {
        symbols s;
        for (uint32_t r = 0; s.size() < n; ++r) {
            s.insert(s.end(), length_of(r), 0);
            s.push_back(static_cast<uint16_t>(1 + r % 3));
        }
        s.resize(n);
        return s;
    };
    struct {
        const char* name;
        symbols s;
    } cases[] = {
        {"equal runs", runs([](uint32_t) { return 7u; })},
        {"equal runs, one tail", runs([](uint32_t) { return 7u; })},
        {"growing runs", runs([](uint32_t r) { return 1 + r; })},
        {"shrinking runs", runs([](uint32_t r) { return r < 500 ? 500 - r : 1 + r % 2; })},
        {"every other", repeat({0, 1}, n / 2)},
        // A long run, then runs of one that each probe past it lands on.
        {"long run, then every other", [] { symbols s = repeat({0, 1}, n / 2); std::fill(s.begin(), s.begin() + 101, 0); return s; }()},
        {"periodic runs broken at the end", [] { symbols s = repeat({0, 0, 0, 5, 0, 0, 0, 6}, n / 8); s[n - 2] = 7; return s; }()},
        {"periodic", repeat({0, 0, 0, 5, 0, 0, 0, 6}, n / 8)},
    };
    cases[1].s.back() = 2;
    std::vector<uint32_t> P(n), buckets(bwt16::detail::suffix_buckets);
    for (auto& c : cases) {
        bwt16::detail::work_count = {};
        bwt16::detail::rotate_to_least(c.s.data(), n, P.data(), buckets.data());
        uint64_t work = bwt16::detail::work_count.prelude;
        EXPECT_GT(work, 0u) << c.name;
        EXPECT_LE(work, 8 * uint64_t{n}) << c.name << ": " << work / n << " a symbol";
    }
}
