// Complexity guards that time nothing: the library's own counters (symbols
// compared, entries touched, scan steps) on the inputs that make a slow
// algorithm slow. A return of a quadratic path fails here on any machine.

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

#include "adversary.h"
#include "bwt16/inverse_transform.h"
#include "bwt16/select.h"
#include "bwt16/transform.h"
#include "bwt16/work_count.h"
#include "families.h"
#include "forward_file.h"
#include "support.h"

using namespace test;

namespace {

uint64_t forward_work(const symbols& s)
{
    bwt16::work_count = {};
    symbols last(s.size());
    int32_t index;
    EXPECT_EQ(bwt16::forward_transform(s, last, index), bwt16::result::ok);
    const auto& w = bwt16::work_count;
    return w.prelude + w.sorter + w.selection + w.reference;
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
        {"repeated word", repeat(random_symbols(rng, 1000, 65536), n / 1000)},
        {"fibonacci", fibonacci(n)},
        {"random", random_symbols(rng, n, 65536)},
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
        bwt16::work_count = {};
        symbols last(s.size());
        int32_t index;
        ASSERT_EQ(bwt16::forward_transform(s, last, index), bwt16::result::ok);
        uint64_t steps = bwt16::work_count.selection;
        EXPECT_LE(static_cast<double>(steps), 12 * n * std::log2(n)) << "p " << p << ": " << steps;
        EXPECT_EQ(bwt16::work_count.reference, 0u);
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
    bwt16::work_count = {};
    bwt16::select_entry(K.data(), static_cast<uint32_t>(K.size()), 0, nullptr, 0, 0);
    EXPECT_GT(static_cast<double>(bwt16::work_count.selection), n * p / 8);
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
        bwt16::work_count = {};
        ASSERT_EQ(bwt16::forward_file((dir / "in").c_str(), (dir / "out").c_str()), bwt16::status_ok);
        EXPECT_EQ(bwt16::work_count.tables, 2u);
        bytes out = read_file(dir / "out");

        bwt16::work_count = {};
        symbols last(n);
        int32_t index = -1;
        ASSERT_EQ(bwt16::forward_transform(s, last, index), bwt16::result::ok);
        EXPECT_EQ(bwt16::work_count.tables, 1u);
        if (std::string(name) != "copied_third") {
            EXPECT_GT(bwt16::work_count.in_place, 0u);
        }

        symbols work = s;
        std::vector<uint32_t> P(bwt16::forward_work_size(n));
        int32_t in_place_index = -1;
        bwt16::work_count = {};
        ASSERT_EQ(bwt16::forward_transform(std::span<uint16_t>(work), std::span<uint32_t>(P),
                                           in_place_index),
                  bwt16::result::ok);
        EXPECT_EQ(bwt16::work_count.tables, 0u);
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
                EXPECT_GT(bwt16::work_count.in_place, uint64_t{n} / 2);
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
