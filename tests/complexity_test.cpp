// Complexity guards that time nothing: the library's own counters (symbols
// compared, entries touched, scan steps) on the inputs that make a slow
// algorithm slow. A return of a quadratic path fails here on any machine.

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

#include "adversary.h"
#include "bwt16/tie_row.h"
#include "bwt16/transform.h"
#include "symbolfile/work_count.h"
#include "support.h"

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
