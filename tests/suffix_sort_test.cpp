// The suffix sorter against a naive sort.

#include <algorithm>
#include <gtest/gtest.h>
#include <initializer_list>
#include <numeric>
#include <utility>

#include "bwt16/parallel_scan.h"
#include "bwt16/reduced_sort.h"
#include "bwt16/suffix_sort.h"
#include "families.h"
#include "support.h"

using namespace test;

namespace {

void expect_suffix_array(const symbols& s)
{
    std::vector<uint32_t> sa(s.size()), buckets(bwt16::detail::suffix_buckets);
    bwt16::detail::suffix_sort(s.data(), static_cast<uint32_t>(s.size()), sa.data(), buckets.data());
    ASSERT_EQ(sa, naive_suffix_array(s)) << "n " << s.size();
}

}  // namespace

TEST(suffix_sort, matches_naive_sort_on_random_inputs)
{
    std::mt19937 rng(2);
    for (uint32_t alphabet : {1u, 2u, 3u, 4u, 256u, 65536u})
        for (int t = 0; t < 200; ++t)
            expect_suffix_array(random_symbols(rng, 1 + rng() % 300, alphabet));
}

TEST(suffix_sort, matches_naive_sort_when_few_names_repeat)
{
    // Noise with a few short pieces copied elsewhere: almost every reduced
    // name is unique, and the few repeated ones follow each other.
    std::mt19937 rng(16);
    for (int t = 0; t < 200; ++t) {
        symbols s = random_symbols(rng, 500 + rng() % 3000, 65536);
        for (int copies = 1 + t % 3; copies-- > 0;) {
            size_t len = 2 + rng() % 12, from = rng() % (s.size() - len), to = rng() % (s.size() - len);
            std::copy(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(from + len),
                      s.begin() + static_cast<long>(to));
        }
        expect_suffix_array(s);
    }
}

TEST(suffix_sort, matches_naive_sort_where_the_seeds_go_through_groups)
{
    // Symbols spread evenly over the whole alphabet, long enough that the
    // seeds go to bucket groups first (a group spans fewer buckets the
    // longer the input), with pieces copied elsewhere so that substrings
    // repeat; and the same with every other symbol of a long stretch alike,
    // which sends them to their buckets at once. Also, in noise, pairs of
    // p s w c e and p s w c f (s < w > c, f < c < e): the seed c and the
    // L-type c just before it in their bucket differ by their boundary
    // alone, and the two LMS substrings from s with them.
    std::mt19937 rng(23);
    for (size_t n : {40000, 70001, 150000, 300000}) {
        symbols s = random_symbols(rng, n, 65536);
        for (size_t at = 0; at + 12 <= n; at += 60) {
            uint32_t c = 1000 + rng() % 62000;
            for (uint32_t end : {c + 1, c - 1})
                for (uint32_t v : {c + 2000, c - 500, c + 1000, c, end})
                    s[at++] = static_cast<uint16_t>(v);
        }
        SCOPED_TRACE(n);
        expect_suffix_array(s);
        for (bool run : {false, true}) {
            symbols s = random_symbols(rng, n, 65536);
            for (int copies = 0; copies < 20; ++copies) {
                size_t len = 2 + rng() % 200, from = rng() % (n - len), to = rng() % (n - len);
                std::copy(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(from + len),
                          s.begin() + static_cast<long>(to));
            }
            if (run)
                for (size_t i = 0; i < 70000 && 2 * i < n; ++i)
                    s[2 * i] = 7;
            expect_suffix_array(s);
        }
        // Noise with an island of four symbols: the symbols still look
        // even as a whole (the chance that two positions match stays under
        // 2^-14), so the seeds go through groups, while the island's
        // buckets hold long runs of seeds and L-type entries whose classes
        // only the seeds' boundaries keep apart.
        if (n < 70000)
            continue;  // too short to hide an island in noise
        symbols island = random_symbols(rng, n, 65536);
        for (size_t i = 0; i < n / 100; ++i)
            island[n / 3 + i] = static_cast<uint16_t>(1 + rng() % 4);
        std::vector<uint64_t> count(65536);
        for (uint16_t v : island)
            ++count[v];
        uint64_t squares = 0;
        for (uint64_t c : count)
            squares += c * c;
        ASSERT_LE(squares, (uint64_t{n} * n) >> 14);
        expect_suffix_array(island);
    }
}

TEST(suffix_sort, matches_naive_sort_on_noise_ending_in_a_short_stretch)
{
    // Noise that ends in a short stretch over two or three symbols of its
    // own: there the text's end makes the seeds' boundaries tell classes
    // apart that nothing else does. Over the whole alphabet the seeds go
    // through groups; over a few hundred symbols they go directly and
    // stage 1's L-scan reads each bucket in its parts, skipping the empty
    // slots before the seeds, and must still meet their boundaries.
    struct noise_case {
        const char* what;
        uint32_t n, alphabet, offset;
        int trials;
        unsigned seed;
    };
    const noise_case cases[] = {{"seeds through groups", 70001, 65536, 0, 120, 31},
                                {"L-scan by parts", 300001, 300, 3, 40, 31}};
    for (const noise_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(c.seed);
        for (int t = 0; t < c.trials; ++t) {
            symbols s = random_symbols(rng, c.n, c.alphabet);
            for (uint16_t& v : s)
                v = static_cast<uint16_t>(v + c.offset);
            uint32_t alphabet = 2 + t % 2, tail = 1 + rng() % 40;
            for (size_t i = s.size() - tail; i < s.size(); ++i)
                s[i] = static_cast<uint16_t>(rng() % alphabet);
            SCOPED_TRACE(t);
            expect_suffix_array(s);
        }
    }
}

TEST(suffix_sort, sorts_even_noise_with_one_bucket_larger_than_a_seed_group)
{
    // Long enough that the symbols look even although one of them fills
    // more than a seed group: that bucket takes its seeds at once. Checked
    // as a permutation whose neighbours are in order.
    std::mt19937 rng(29);
    const uint32_t n = 8u << 20;
    symbols s = random_symbols(rng, n, 65536);
    for (int k = 0; k < 40000; ++k)
        s[rng() % n] = 7;
    std::vector<uint32_t> sa(n), buckets(bwt16::detail::suffix_buckets);
    bwt16::detail::suffix_sort(s.data(), n, sa.data(), buckets.data());
    std::vector<bool> seen(n);
    for (uint32_t j : sa) {
        ASSERT_LT(j, n);
        ASSERT_FALSE(seen[j]);
        seen[j] = true;
    }
    for (uint32_t i = 1; i < n; ++i)
        ASSERT_TRUE(std::lexicographical_compare(s.begin() + sa[i - 1], s.end(), s.begin() + sa[i], s.end()))
            << "at " << i;
}

TEST(suffix_sort, matches_naive_sort_on_inputs_that_recurse_deeply)
{
    // Fibonacci and Thue-Morse words, and long periodic runs, reduce to
    // problems with repeated names at many levels.
    std::mt19937 rng(3);
    for (size_t n : {1, 2, 3, 5, 8, 100, 1000, 4000}) {
        expect_suffix_array(fibonacci(n));
        expect_suffix_array(thue_morse(n));
        expect_suffix_array(repeat({3, 1, 2}, n));
        expect_suffix_array(repeat(random_symbols(rng, 7, 3), n / 7 + 1));
    }
    // A repeated pair with another pair at the end: half the positions are
    // LMS and only two names, so the reduced problem's buckets barely fit.
    for (size_t n : {10, 1000, 5001}) {
        symbols s = repeat({2, 1}, n);
        s.insert(s.end(), {3, 4});
        expect_suffix_array(s);
    }
    // Extreme symbol values and a run of equal symbols ending high or low.
    expect_suffix_array({0xFFFF, 0, 0xFFFF, 0, 0xFFFF});
    expect_suffix_array(symbols(500, 0xFFFF));
    symbols run(500, 5);
    run.push_back(9);
    expect_suffix_array(run);
    run.back() = 0;
    expect_suffix_array(run);
}

TEST(suffix_sort, matches_naive_sort_where_reduced_substrings_repeat)
{
    // A short word repeated, its period broken at a few places: the first
    // reduced level holds long runs of equal LMS substrings, which differ
    // only near the breaks, and in buckets where L-type and S-type entries
    // meet. Its names come from the induced scans that name them.
    std::mt19937 rng(21);
    for (uint32_t period : {2u, 3u, 5u, 8u, 13u})
        for (size_t n : {200, 1500, 5000})
            for (int breaks : {1, 3, 20}) {
                symbols s = repeat(random_symbols(rng, period, 3), n / period + 1);
                for (int b = 0; b < breaks; ++b)
                    s[rng() % s.size()] ^= 1;
                expect_suffix_array(s);
            }
}

TEST(suffix_sort, matches_naive_sort_where_reduced_buckets_do_not_fit)
{
    // Half the positions LMS and names repeating: the levels below the
    // first keep their bucket pointers in their own slots. Odd and even
    // lengths, and lengths where the recursion ends early or late.
    for (const char* name : family_names)
        for (size_t n : {2, 3, 7, 16, 33, 100, 257, 1000, 3001, 6000})
            for (uint32_t seed : {1u, 2u, 3u}) {
                SCOPED_TRACE(name);
                expect_suffix_array(family(name, n, seed));
            }
    // Low/high alternation whose first third is copied over the second: the
    // first reduced level sorts in place, the next one fits its buckets.
    for (size_t n : {300, 3000, 6000}) {
        symbols s = low_high(n, 9);
        std::copy(s.begin(), s.begin() + static_cast<long>(n / 3), s.begin() + static_cast<long>(n / 3));
        expect_suffix_array(s);
    }
}

TEST(suffix_sort, reduced_level_in_place_whose_next_level_borrows_its_middle)
{
    // A reduced string of pairs (h, 0), h one of 2d-1 names, and a last
    // name of its own: every 0 is LMS, so the level below is half as long
    // and has a middle of one slot. The 2d+1 names don't fit the 2d free
    // slots beside this level, which sorts in place; the 2d names of the
    // level below do fit them, so it keeps its bucket array there, in the
    // middle of the level above it.
    std::mt19937 rng(23);
    for (uint32_t d : {1u, 2u, 5u, 40u})
        for (uint32_t pairs : {2 * d, 2 * d + 7, 300u, 2000u}) {
            uint32_t highs = 2 * d - 1, m = 2 * pairs + 1, n = 2 * m + 2 * d;
            symbols t1;
            for (uint32_t i = 0; i < pairs; ++i) {
                // Every high name once after the first pair, so all are used.
                uint32_t h = i >= 1 && i <= highs ? i : 1 + rng() % highs;
                t1.push_back(static_cast<uint16_t>(h));
                t1.push_back(0);
            }
            t1.push_back(static_cast<uint16_t>(highs + 1));
            std::vector<uint32_t> sa(n, 0xDEADBEEFu);
            std::copy(t1.begin(), t1.end(), sa.end() - m);
            bwt16::detail::sort_reduced(sa.data(), n, m, highs + 2);
            sa.resize(m);
            ASSERT_EQ(sa, naive_suffix_array(t1)) << "d " << d << " pairs " << pairs;
        }
}

TEST(suffix_sort, reduced_levels_named_in_their_scans_at_every_seed_count)
{
    // Reduced strings with few names (the scans name the level's LMS
    // substrings): pairs (h, 0), h one of a few names, so every 0 is LMS and
    // a level holds as many seeds as pairs, around the counts where the
    // seeding's steps fill and drain; odd and even lengths, so the names'
    // slots reach the last one of the table's first half. Also noise over
    // three names. The last name is unique.
    std::mt19937 rng(31);
    for (uint32_t highs : {2u, 5u})
        for (uint32_t pairs : {31u, 32u, 33u, 63u, 64u, 65u, 96u, 97u, 1000u, 4099u})
            for (bool even : {false, true}) {
                symbols t1;
                if (even)
                    t1.push_back(static_cast<uint16_t>(highs));
                for (uint32_t i = 0; i < pairs; ++i) {
                    t1.push_back(static_cast<uint16_t>(i < highs ? 1 + i : 1 + rng() % highs));
                    t1.push_back(0);
                }
                t1.push_back(static_cast<uint16_t>(highs + 1));
                uint32_t m = static_cast<uint32_t>(t1.size()), k1 = highs + 2, n = 2 * m + 3 * k1;
                std::vector<uint32_t> sa(n, 0xDEADBEEFu);
                std::copy(t1.begin(), t1.end(), sa.end() - m);
                bwt16::detail::sort_reduced(sa.data(), n, m, k1);
                sa.resize(m);
                ASSERT_EQ(sa, naive_suffix_array(t1)) << "highs " << highs << " pairs " << pairs;
            }
    for (uint32_t m : {70u, 129u, 1001u, 6000u}) {
        symbols t1 = random_symbols(rng, m - 1, 3);
        for (uint16_t c : {0, 1, 2})
            t1[c] = c;
        t1.push_back(3);
        uint32_t n = 2 * m + 12;
        std::vector<uint32_t> sa(n, 0xDEADBEEFu);
        std::copy(t1.begin(), t1.end(), sa.end() - m);
        bwt16::detail::sort_reduced(sa.data(), n, m, 4);
        sa.resize(m);
        ASSERT_EQ(sa, naive_suffix_array(t1)) << "noise of " << m;
    }
}

TEST(suffix_sort, reduced_levels_with_more_buckets_than_the_near_caches)
{
    // Reduced strings over more names than the scans keep their bucket
    // pointers near for (they read each bucket ahead too): one with few
    // enough names for the scans to name the substrings, one with too many.
    // Random names with a few pieces copied many times, so that equal
    // substrings go through the scans; the last name is unique.
    std::mt19937 rng(29);
    struct size_case {
        uint32_t m, k1;
    };
    for (size_case c : {size_case{2200000, 270000}, size_case{2200000, 700000}}) {
        std::vector<uint32_t> t1(c.m);
        for (uint32_t i = 0; i + 1 < c.m; ++i)
            t1[i] = i < c.k1 - 1 ? i : static_cast<uint32_t>(rng() % (c.k1 - 1));
        std::shuffle(t1.begin(), t1.end() - 1, rng);
        for (int piece = 0; piece < 20; ++piece) {
            uint32_t len = 3 + rng() % 40, from = rng() % (c.m / 2);
            for (int copy = 0; copy < 200; ++copy) {
                uint32_t to = c.m / 2 + rng() % (c.m / 2 - len - 1);
                std::copy(t1.begin() + from, t1.begin() + from + len, t1.begin() + to);
            }
        }
        t1[c.m - 1] = c.k1 - 1;
        // Names copied over may have left some unused: renumber densely.
        std::vector<uint32_t> used(c.k1, 0);
        for (uint32_t x : t1)
            used[x] = 1;
        std::partial_sum(used.begin(), used.end(), used.begin());
        for (uint32_t& x : t1)
            x = used[x] - 1;
        uint32_t k1 = used.back(), n = 2 * c.m + 3 * k1;
        std::vector<uint32_t> sa(n, 0xDEADBEEFu);
        std::copy(t1.begin(), t1.end(), sa.end() - c.m);
        bwt16::detail::sort_reduced(sa.data(), n, c.m, k1);
        sa.resize(c.m);
        std::vector<uint32_t> ref(c.m);
        std::iota(ref.begin(), ref.end(), 0u);
        std::sort(ref.begin(), ref.end(), [&](uint32_t a, uint32_t b) {
            return std::lexicographical_compare(t1.begin() + a, t1.end(), t1.begin() + b, t1.end());
        });
        ASSERT_EQ(sa, ref) << "names " << k1;
    }
}

namespace {

// The column writer against the suffix array: the symbol before each
// suffix (cyclically) and the row of t0, for several t0.
void expect_last_column(const symbols& s, std::mt19937& rng)
{
    uint32_t n = static_cast<uint32_t>(s.size());
    std::vector<uint32_t> sa = naive_suffix_array(s);
    std::vector<uint32_t> col(n), buckets(bwt16::detail::suffix_buckets);
    for (uint32_t t0 : {0u, n - 1, static_cast<uint32_t>(rng() % n)}) {
        uint32_t row = 12345;
        bwt16::detail::count_level0(s.data(), n, buckets.data());
        bwt16::detail::suffix_sort_last_column(s.data(), n, col.data(), buckets.data(), t0, row);
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(static_cast<uint16_t>(col[i]), s[sa[i] == 0 ? n - 1 : sa[i] - 1])
                << "n " << n << " row " << i;
        ASSERT_EQ(sa[row], t0) << "n " << n;
    }
}

}  // namespace

TEST(suffix_sort, last_column_matches_the_suffix_array)
{
    std::mt19937 rng(21);
    for (uint32_t alphabet : {1u, 2u, 3u, 256u, 65536u})
        for (int t = 0; t < 150; ++t)
            expect_last_column(random_symbols(rng, 1 + rng() % 300, alphabet), rng);
    // Around the scans' look-ahead (64 entries), inputs that recurse, and
    // periodic ones (the suffix order still defines a column).
    for (size_t n : {1, 2, 63, 64, 65, 127, 128, 129, 1000}) {
        expect_last_column(random_symbols(rng, n, 2), rng);
        expect_last_column(fibonacci(n), rng);
        expect_last_column(repeat({3, 1, 2}, n / 3 + 1), rng);
    }
    expect_last_column(symbols(300, 0xFFFF), rng);
    expect_last_column({0xFFFF, 0, 0xFFFF, 0, 0xFFFF}, rng);
}

namespace {

// Whether sa is the suffix array of s, in linear time (a naive sort is
// quadratic on long repeats): a permutation in which each suffix's first
// symbol and then the rank of the suffix after it ascend.
bool is_suffix_array(const symbols& s, const std::vector<uint32_t>& sa)
{
    size_t n = s.size();
    std::vector<uint32_t> rank(n + 1, 0);  // rank[n]: the empty suffix, the least
    std::vector<bool> seen(n, false);
    for (size_t i = 0; i < n; ++i) {
        if (sa[i] >= n || seen[sa[i]])
            return false;
        seen[sa[i]] = true;
        rank[sa[i]] = static_cast<uint32_t>(i + 1);
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        uint32_t a = sa[i], b = sa[i + 1];
        if (s[a] > s[b] || (s[a] == s[b] && rank[a + 1] > rank[b + 1]))
            return false;
    }
    return true;
}

}  // namespace

TEST(suffix_sort, sorts_in_place_where_one_name_occurs_more_than_a_16_bit_count)
{
    // Low/high alternation with a block of one pair repeated: the first
    // reduced level sorts in place, and one of its names occurs as often as
    // a 16-bit count holds (65535 repeats), or more. The checker
    // itself must refuse a wrong order.
    for (size_t repeats : {65535u, 65536u, 70000u}) {
        symbols s = low_high(120000, 5);
        symbols block = repeat({5, 0xFF05}, repeats);
        s.insert(s.begin() + 60000, block.begin(), block.end());
        std::vector<uint32_t> sa(s.size()), buckets(bwt16::detail::suffix_buckets);
        bwt16::detail::suffix_sort(s.data(), static_cast<uint32_t>(s.size()), sa.data(), buckets.data());
        EXPECT_TRUE(is_suffix_array(s, sa)) << repeats;
        std::swap(sa[1000], sa[1001]);
        EXPECT_FALSE(is_suffix_array(s, sa)) << repeats;
    }
}

namespace {

// An LMS position of s at or after from (S-type, an L-type one before
// it), or 0 if none.
uint32_t lms_at_or_after(const symbols& s, uint32_t from)
{
    uint32_t n = static_cast<uint32_t>(s.size());
    bool s_type = false;  // suffix n-1 is L-type
    uint32_t found = 0;
    for (uint32_t i = n - 1; i-- > 0;) {
        bool next_s = s_type;
        s_type = s[i] < s[i + 1] || (s[i] == s[i + 1] && s_type);
        if (!s_type && next_s && i + 1 >= from)
            found = i + 1;
    }
    return found;
}

// The S-scan's plan: its LMS marks off at the tests' sizes, and on
// whatever the input.
bwt16::detail::forward_plan lms_marks_plan(bool on)
{
    bwt16::detail::forward_plan plan;
    if (on) {
        plan.lms_mark_min = 0;
        plan.lms_mark_repeats_max = 4096;
    }
    return plan;
}

}  // namespace

TEST(suffix_sort, last_column_matches_the_suffix_array_where_the_scans_go_by_parts)
{
    // With enough entries a bucket (here 8 and more) both final scans read
    // bucket by bucket, each bucket in its type parts: random symbols over
    // small and full alphabets, long runs of one symbol, and a family;
    // checked against the suffix array, itself checked in linear time. The
    // S-scan with and without its LMS marks; t0 at 0, at random and at an
    // LMS suffix (whose slot must keep its position for its row). The
    // one-thread L-scan by parts never reads the slots between a bucket's
    // L-type part and its seeds, which the seeding leaves as they were
    // where few symbols are in use: a thousand symbols, two or four of
    // them taking nearly all positions (the L-scan untyped and typed) and
    // the others about 8 each, so that the read-ahead passes over many
    // such slots at once; and the full
    // alphabet at 8 entries a bucket, the fewest for parts, whose slots
    // are made empty.
    std::mt19937 rng(23);
    uint32_t size = (1u << 22) + 77;
    std::vector<symbols> inputs;
    for (uint32_t alphabet : {2u, 300u, 65536u})
        inputs.push_back(random_symbols(rng, size, alphabet));
    symbols runs = random_symbols(rng, size, 65536);
    for (uint32_t i = 0; i < size; i += 5000)
        std::fill(runs.begin() + i, runs.begin() + std::min(size, i + 3000), static_cast<uint16_t>(i % 7));
    inputs.push_back(runs);
    inputs.push_back(family("stereo", size, 4));
    for (uint32_t big : {2u, 4u}) {
        symbols skewed(size);
        for (uint16_t& x : skewed)
            x = static_cast<uint16_t>(rng() % 512 == 0 ? big + rng() % (1000 - big) : rng() % big);
        inputs.push_back(skewed);
    }
    inputs.push_back(random_symbols(rng, 8 * 65536 + 77, 65536));
    for (const symbols& s : inputs) {
        uint32_t n = static_cast<uint32_t>(s.size());
        std::vector<uint32_t> sa(n), col(n), buckets(bwt16::detail::suffix_buckets);
        bwt16::detail::suffix_sort(s.data(), n, sa.data(), buckets.data());
        ASSERT_TRUE(is_suffix_array(s, sa));
        uint32_t lms = lms_at_or_after(s, n / 2);
        for (uint32_t t0 : {0u, static_cast<uint32_t>(rng() % n), lms}) {
            for (bool marks : {false, true}) {
                bwt16::detail::forward_plan plan = lms_marks_plan(marks);
                uint32_t row = 12345;
                bwt16::detail::count_level0(s.data(), n, buckets.data());
                bwt16::detail::suffix_sort_last_column(s.data(), n, col.data(), buckets.data(), t0, row, plan);
                for (uint32_t i = 0; i < n; ++i)
                    ASSERT_EQ(static_cast<uint16_t>(col[i]), s[sa[i] == 0 ? n - 1 : sa[i] - 1])
                        << "row " << i << ", marks " << marks;
                ASSERT_EQ(sa[row], t0) << "marks " << marks;
            }
        }
    }
}

namespace {

// Noise of every symbol but c, with runs of c cut in at random gaps, each
// run's length taken in turn from lengths and each followed by a greater
// symbol (so that the whole run is S-type), the first at position 0 when
// from_start; after each run, l_entries times c and a smaller symbol
// (L-type entries in c's bucket, which make it larger than its runs).
struct run_case {
    const char* name;
    uint16_t c;
    std::vector<uint32_t> lengths;
    bool from_start;
    uint32_t l_entries = 0;
};

// Run lengths from (length, times) pairs, in that order.
std::vector<uint32_t> lengths_of(std::initializer_list<std::pair<uint32_t, uint32_t>> pairs)
{
    std::vector<uint32_t> lengths;
    for (auto [length, times] : pairs)
        lengths.insert(lengths.end(), times, length);
    return lengths;
}

symbols runs_in_noise(const run_case& rc, uint32_t n, std::mt19937& rng, std::vector<uint32_t>& starts)
{
    symbols s = random_symbols(rng, n, 65536);
    for (uint16_t& x : s)
        x = x == rc.c ? static_cast<uint16_t>(rc.c + 1) : x;
    size_t next = 0;
    for (uint32_t at = rc.from_start ? 0 : 1 + rng() % 20; at < n;) {
        uint32_t len = rc.lengths[next++ % rc.lengths.size()];
        if (at + len + 1 >= n)
            break;
        std::fill(s.begin() + at, s.begin() + at + len, rc.c);
        s[at + len] = static_cast<uint16_t>(rc.c + 1 + rng() % (0xFFFFu - rc.c));
        starts.push_back(at);
        at += len + 1;
        for (uint32_t k = 0; k < rc.l_entries && at + 2 < n; ++k, at += 2) {
            s[at] = rc.c;
            s[at + 1] = static_cast<uint16_t>(rng() % rc.c);
        }
        at += rng() % 20;
    }
    return s;
}

}  // namespace

TEST(suffix_sort, last_column_matches_the_suffix_array_where_runs_go_by_levels)
{
    // Where a bucket's S-type part is made of long runs of its symbol, the
    // S-scans go level by level from a list of the runs: runs
    // in the lowest bucket and from position 0, mean lengths just below
    // and at the length that takes that path, mixed lengths (the list
    // hands over to the scan of every entry near the runs' ends), lengths
    // whose shorter runs end at the level written for that hand-over, and
    // the highest symbol whose runs are S-type. Where short runs outnumber
    // the long ones, the levels go in one go from a deeper level: the
    // level where the mean length left reaches that level's threshold, one
    // below it, one long run among many of length one, long and short
    // runs in turn, long runs of equal length that hand over near their
    // ends, a bucket whose L-type entries make it look long enough to sum
    // its runs at level 0, where they are too short, and whose sum then
    // goes on level by level until it pays, and runs all of one length,
    // which stage 1 takes in one go from level 1 where they average 4. Stage 1 goes by levels
    // too: the suffix array checks its names. t0 at 0, inside a run and at
    // random; the final S-scan with and without its LMS marks (runs of one
    // among the levels' runs).
    const run_case cases[] = {
        {"silence from position 0", 0, {5, 3000, 17, 1000}, true},
        {"mean length one below the threshold", 0x8000, {15}, false},
        {"mean length at the threshold", 0x8000, {16}, false},
        {"mixed lengths", 1, {1, 2, 3, 4, 5, 40, 1000, 3000}, false},
        {"runs ending where the entry scan takes over", 0x4000, {36, 41}, false},
        {"highest S-type run symbol", 0xFFFE, {33}, false},
        {"few long runs among many short ones", 0, lengths_of({{1, 200}, {2, 100}, {3, 50}, {2000, 1}}), false},
        {"deep mean length at its threshold", 0x100, lengths_of({{1, 5}, {65, 1}}), false},
        {"deep mean length one below it", 0x100, lengths_of({{1, 5}, {64, 1}}), false},
        {"one long run among runs of one", 0, lengths_of({{1, 500}, {9000, 1}}), false},
        {"long and short runs in turn", 7, {2, 30, 1, 20, 1, 90}, false},
        {"equal long runs handing over from a deep level", 0, lengths_of({{1, 15}, {70, 2}}), false},
        {"runs summed at level 0, in one go from level 1", 0x100, lengths_of({{1, 5}, {65, 1}}), false, 10},
        {"runs of 5 alike, in one go from level 1 in stage 1", 0x8000, {5}, false},
        {"runs of 4 alike, too short", 0x8000, {4}, false},
    };
    std::mt19937 rng(24);
    // At the small size the final scans go slot after slot, at the large
    // one by parts; stage 1 goes by levels at both.
    for (uint32_t n : {20011u, (1u << 22) + 77}) {
        for (const run_case& rc : cases) {
            std::vector<uint32_t> starts;
            symbols s = runs_in_noise(rc, n, rng, starts);
            std::vector<uint32_t> sa(n), col(n), buckets(bwt16::detail::suffix_buckets);
            bwt16::detail::suffix_sort(s.data(), n, sa.data(), buckets.data());
            ASSERT_TRUE(is_suffix_array(s, sa)) << rc.name << ", n " << n;
            uint32_t inside = starts[starts.size() / 2] + 3;
            for (uint32_t t0 : {0u, inside, static_cast<uint32_t>(rng() % n)}) {
                for (bool marks : {false, true}) {
                    bwt16::detail::forward_plan plan = lms_marks_plan(marks);
                    uint32_t row = 12345;
                    bwt16::detail::count_level0(s.data(), n, buckets.data());
                    bwt16::detail::suffix_sort_last_column(s.data(), n, col.data(), buckets.data(), t0, row,
                                                           plan);
                    for (uint32_t i = 0; i < n; ++i)
                        ASSERT_EQ(static_cast<uint16_t>(col[i]), s[sa[i] == 0 ? n - 1 : sa[i] - 1])
                            << rc.name << ", n " << n << ", row " << i << ", marks " << marks;
                    ASSERT_EQ(sa[row], t0) << rc.name << ", n " << n << ", marks " << marks;
                }
            }
        }
    }
}
