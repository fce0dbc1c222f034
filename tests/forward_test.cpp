// The fast forward path against the quicksort that defines the order: the
// same last column and primary index on every input.

#include <gtest/gtest.h>

#include "bwt16/rotation_order.h"
#include "bwt16/quicksort.h"
#include "bwt16/suffix_sort.h"
#include "bwt16/team_passes.h"
#include "families.h"
#include "reference/reference.h"
#include "support.h"

using namespace test;

namespace {

struct transformed {
    symbols last;
    int32_t index;
    bool operator==(const transformed&) const = default;
};

std::ostream& operator<<(std::ostream& o, const transformed& t)
{
    return o << "index " << t.index << ", " << t.last.size() << " symbols";
}

transformed last_column(const symbols& s, const std::vector<uint32_t>& P, int32_t index)
{
    uint32_t n = static_cast<uint32_t>(s.size());
    transformed t{symbols(n), index};
    for (uint32_t k = 0; k < n; ++k)
        t.last[k] = bwt16::detail::preceding_symbol(s.data(), n, P[k]);
    return t;
}

transformed by_quicksort(const symbols& s)
{
    std::vector<uint32_t> P(s.size());
    int32_t index = bwt16::reference::rotation_order_quicksort(s.data(), static_cast<uint32_t>(s.size()), P.data());
    return last_column(s, P, index);
}

transformed fast(const symbols& s)
{
    symbols work = s;
    std::vector<uint32_t> P(s.size());
    int32_t index = bwt16::reference::rotation_order(work.data(), static_cast<uint32_t>(s.size()), P.data());
    EXPECT_EQ(work, s) << "symbols not restored";
    // P must be a rotation order in its own right, ties aside.
    for (size_t k = 1; k < s.size(); ++k) {
        std::vector<uint32_t> pair{P[k - 1], P[k]};
        EXPECT_LE(bwt16::reference::compare_rotations(s.data(), static_cast<uint32_t>(s.size()), pair.data(), 0, 1), 0);
    }
    return last_column(s, P, index);
}

void expect_same(const symbols& s)
{
    ASSERT_EQ(fast(s), by_quicksort(s)) << "n " << s.size();
}

}  // namespace

TEST(forward, worked_cases)
{
    // banana as three symbols; 256 before 255; two equal symbols.
    EXPECT_EQ(fast({0x6162, 0x616E, 0x616E}), (transformed{{0x616E, 0x616E, 0x6162}, 0}));
    EXPECT_EQ(fast({256, 255}), (transformed{{256, 255}, 1}));
    EXPECT_EQ(fast({0, 0}), (transformed{{0, 0}, 1}));
    EXPECT_EQ(fast({}), (transformed{{}, 0}));
}

TEST(forward, matches_quicksort_on_random_inputs)
{
    std::mt19937 rng(4);
    for (uint32_t alphabet : {1u, 2u, 3u, 4u, 65536u})
        for (int t = 0; t < 1000; ++t)
            expect_same(random_symbols(rng, 1 + rng() % 64, alphabet));
}

TEST(forward, matches_quicksort_on_every_period_and_repeat_count)
{
    // The primary index of a periodic input is the quicksort's tie order.
    std::mt19937 rng(5);
    for (size_t p = 1; p <= 24; ++p)
        for (uint32_t alphabet : {2u, 4u, 65536u}) {
            symbols root = random_symbols(rng, p, alphabet);
            for (size_t k = 1; k * p <= 400; k += (k < 40 ? 1 : 17))
                expect_same(repeat(root, k));
        }
    for (size_t p : {50, 97, 128, 200})
        for (size_t k : {2, 3})
            expect_same(repeat(random_symbols(rng, p, 3), k));
}

TEST(forward, matches_quicksort_on_near_periodic_and_structured_inputs)
{
    std::mt19937 rng(6);
    for (int t = 0; t < 300; ++t) {
        symbols s = repeat(random_symbols(rng, 1 + rng() % 8, 3), 2 + rng() % 40);
        s[rng() % s.size()] ^= 1;  // a period broken by one symbol
        expect_same(s);
        symbols run(1 + rng() % 200, static_cast<uint16_t>(rng() % 3));
        symbols noise = random_symbols(rng, 1 + rng() % 20, 4);
        run.insert(run.end(), noise.begin(), noise.end());  // a run, then noise
        expect_same(run);
    }
    for (size_t n = 1; n <= 300; n += 7) {
        expect_same(fibonacci(n));
        expect_same(thue_morse(n));
    }
}

// least_rotation against the rotations compared one by one: no rotation
// smaller than the one found, and a shift exactly when w is periodic, one
// that leaves w as it is.
void expect_least_rotation(const symbols& w, const char* what, int t)
{
    auto rotation_less = [](const symbols& w, uint32_t x, uint32_t y) {
        for (size_t t = 0; t < w.size(); ++t) {
            uint16_t a = w[(x + t) % w.size()], b = w[(y + t) % w.size()];
            if (a != b)
                return a < b;
        }
        return false;
    };
    uint32_t p = static_cast<uint32_t>(w.size());
    bwt16::detail::least_rotation_result r = bwt16::detail::least_rotation(w.data(), p);
    ASSERT_LT(r.start, p) << what << " t " << t;
    for (uint32_t x = 0; x < p; ++x)
        ASSERT_FALSE(rotation_less(w, x, r.start)) << what << " t " << t << " x " << x;
    // A shift only where S is invariant under it, and one whenever S is
    // periodic.
    bool periodic = false;
    for (uint32_t d = 1; d < p; ++d)
        periodic |= p % d == 0 && std::equal(w.begin() + d, w.end(), w.begin());
    ASSERT_EQ(r.self_shift != 0, periodic) << what << " t " << t;
    if (r.self_shift != 0) {
        ASSERT_LT(r.self_shift, p);
        for (uint32_t x = 0; x < p; ++x)
            ASSERT_EQ(w[x], w[(x + r.self_shift) % p]);
    }
    // The search that skips the blocks without the least symbol finds the
    // same start and shift.
    if (p == 0)
        return;
    std::vector<uint32_t> buckets(bwt16::detail::suffix_buckets);
    symbols mins((p + bwt16::detail::min_block - 1) / bwt16::detail::min_block);
    bwt16::detail::count_symbols_with_mins(w.data(), p, buckets.data(), mins.data());
    uint16_t c = *std::min_element(w.begin(), w.end());
    bwt16::detail::least_rotation_result q = bwt16::detail::least_rotation(w.data(), p, c, mins.data());
    ASSERT_EQ(q.start, r.start) << what << " t " << t;
    ASSERT_EQ(q.self_shift, r.self_shift) << what << " t " << t;
}

TEST(forward, least_rotation_and_period_shift_match_brute_force)
{
    std::mt19937 rng(15);
    for (int t = 0; t < 3000; ++t) {
        symbols w = random_symbols(rng, 1 + rng() % 40, 1 + rng() % 4);
        if (t % 3 == 0)
            w = repeat(random_symbols(rng, 1 + rng() % 5, 3), 1 + rng() % 6);
        expect_least_rotation(w, "short", t);
        if (HasFatalFailure())
            return;
    }
}

TEST(forward, least_rotation_on_long_runs_of_the_least_symbol)
{
    // Runs of the least symbol (0) long enough for the wide steps, of equal
    // and of differing lengths, one of them wrapping from the end to the
    // start; rivals that agree for long past their runs; periodic ones.
    std::mt19937 rng(17);
    auto runs = [&](uint32_t count, uint32_t longest, uint32_t gap) {
        symbols w;
        for (uint32_t r = 0; r < count; ++r) {
            w.insert(w.end(), 1 + rng() % longest, 0);
            symbols noise = random_symbols(rng, 1 + rng() % gap, 3);
            for (uint16_t x : noise)
                w.push_back(static_cast<uint16_t>(x + 1));
        }
        return w;
    };
    for (int t = 0; t < 300; ++t) {
        symbols w = runs(1 + rng() % 12, 1 + rng() % 90, 1 + rng() % 40);
        uint32_t turn = static_cast<uint32_t>(rng() % w.size());
        std::rotate(w.begin(), w.begin() + turn, w.end());  // a run may wrap
        expect_least_rotation(w, "runs", t);
        // Equal runs with long equal tails: decided far past the runs.
        symbols unit = runs(1, 70, 60), same = repeat(unit, 2 + rng() % 5);
        expect_least_rotation(same, "periodic", t);
        same[rng() % same.size()] ^= 1;
        expect_least_rotation(same, "near-periodic", t);
        // A few runs far apart, blocks of hundreds without one between
        // them, one maybe at either end.
        symbols sparse = random_symbols(rng, 300 + rng() % 3000, 2);
        for (uint16_t& x : sparse)
            x = static_cast<uint16_t>(x + 1);
        for (uint32_t r = rng() % 4; r-- > 0;) {
            uint32_t at = static_cast<uint32_t>(rng() % sparse.size());
            uint32_t len = std::min<uint32_t>(1 + rng() % 3, static_cast<uint32_t>(sparse.size()) - at);
            std::fill(sparse.begin() + at, sparse.begin() + at + len, 0);
        }
        if (t % 5 == 0)
            sparse.back() = 0;
        expect_least_rotation(sparse, "sparse", t);
        // A run long enough that the search probes past it, then short
        // runs and alternations for the probes to land in, turned so that
        // the long run may wrap.
        symbols probed(64 + rng() % 200, 0), rest = runs(1 + rng() % 10, 1 + rng() % 70, 1 + rng() % 3);
        probed.insert(probed.end(), rest.begin(), rest.end());
        if (t % 2 == 0)
            for (uint32_t x = 0; x < 300; ++x)
                probed.push_back(x % 2 ? 2 : 0);
        if (t % 3 == 0)  // a second run as long, decided past it
            probed.insert(probed.end(), probed.begin(), probed.begin() + static_cast<std::ptrdiff_t>(probed.size() / 2));
        std::rotate(probed.begin(), probed.begin() + static_cast<std::ptrdiff_t>(rng() % probed.size()), probed.end());
        expect_least_rotation(probed, "probed", t);
        if (HasFatalFailure())
            return;
    }
}

TEST(forward, symbol_counts_match_a_plain_count)
{
    // Runs of every length up to past two of the counting's steps, at
    // every start against its eight-symbol steps, among noise or alone;
    // the full alphabet; and lengths that leave a tail after the last step.
    std::mt19937 rng(16);
    std::vector<symbols> cases;
    for (uint32_t len = 1; len <= 20; ++len)
        for (uint32_t at = 0; at < 9; ++at) {
            symbols s = random_symbols(rng, 40, 4);
            std::fill(s.begin() + at, s.begin() + at + len, static_cast<uint16_t>(rng() % 5));
            cases.push_back(s);
            cases.push_back(symbols(at + len, 7));
        }
    for (uint32_t n = 0; n <= 40; ++n)
        cases.push_back(random_symbols(rng, n, 1 + rng() % 3));
    cases.push_back(random_symbols(rng, 200000, 65536));
    cases.push_back(symbols(100003, 65535));
    // Block minima of every value, the top bit set and not.
    for (uint16_t least : {0, 1, 0x7fff, 0x8000, 0xfffe}) {
        symbols s = random_symbols(rng, 1000, 65536);
        for (uint16_t& x : s)
            x = std::max(x, least);
        s[rng() % s.size()] = least;
        cases.push_back(s);
    }
    std::vector<uint32_t> buckets(bwt16::detail::suffix_buckets, 5), plain(65536);
    for (const symbols& s : cases) {
        std::fill(plain.begin(), plain.end(), 0u);
        for (uint16_t x : s)
            ++plain[x];
        uint32_t n = static_cast<uint32_t>(s.size());
        bwt16::detail::count_symbols(s.data(), n, buckets.data());
        ASSERT_TRUE(std::equal(plain.begin(), plain.end(), buckets.begin())) << "n " << n;
        // With each block's least symbol, from the blocks' ends marked past
        // the last block to their own.
        constexpr uint32_t block = bwt16::detail::min_block;
        uint32_t blocks = (n + block - 1) / block;
        symbols mins(blocks + 1, 0x5a5a);
        std::fill(buckets.begin(), buckets.end(), 5u);
        bwt16::detail::count_symbols_with_mins(s.data(), n, buckets.data(), mins.data());
        ASSERT_TRUE(std::equal(plain.begin(), plain.end(), buckets.begin())) << "n " << n;
        for (uint32_t b = 0; b < blocks; ++b)
            ASSERT_EQ(mins[b], *std::min_element(s.begin() + b * block, s.begin() + std::min(n, (b + 1) * block)))
                << "n " << n << " block " << b;
        ASSERT_EQ(mins[blocks], 0x5a5a) << "n " << n;
    }
}

TEST(forward, matches_quicksort_where_reduced_buckets_do_not_fit)
{
    // Half the positions LMS and names repeating: levels sorted in place.
    for (const char* name : family_names)
        for (size_t n : {5, 64, 999, 4096, 6001}) {
            SCOPED_TRACE(name);
            expect_same(family(name, n, 5));
        }
}
