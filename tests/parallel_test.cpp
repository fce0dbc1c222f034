// The forward on several threads against the forward on one: the same last
// column and primary index on every input, every worker count and block
// size, sizes around the blocks' edges included.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "bwt16/direct_lms.h"
#include "bwt16/reduced_sort.h"
#include "bwt16/rotation_order.h"
#include "bwt16/suffix_sort.h"
#include "bwt16/team_passes.h"
#include "bwt16/transform.h"
#include "bwt16/workers.h"
#include "families.h"
#include "reference/reference.h"
#include "support.h"

using namespace test;
using bwt16::detail::forward_plan;

namespace {

struct column {
    symbols last;
    int32_t index;
    bool operator==(const column&) const = default;
};

std::ostream& operator<<(std::ostream& o, const column& c)
{
    return o << "index " << c.index << ", " << c.last.size() << " symbols";
}

// The forward's order under a plan; team receives the threads its final
// scans ran on, or stays 0 where the sort gave the order rather than the
// column (a periodic input); team_stores, where given, how many stores
// the scans deferred past the next block for the team to make, and
// near_stores how many they made into the next block while it was read
// ahead. alone_blocks, how many blocks the caller's thread scanned alone;
// with cycle, the blocks take the three ways in turn. The parallel scans
// run from scan_team_min threads (here 2 unless told, so that two workers
// take them too). From split_team_min threads the scans go split (with
// any_input, whatever the input's runs; else as the default plan
// chooses); split_blocks and walked_blocks, where given, receive how many
// blocks they ran that way and how many of those were walked, late_stores
// how many of their stores were made while the next block was read.
column forward_with(const symbols& s, uint32_t threads, uint32_t block, uint32_t& team,
                    uint64_t* team_stores = nullptr, uint64_t* alone_blocks = nullptr, bool cycle = false,
                    uint64_t* near_stores = nullptr, uint32_t scan_team_min = 2,
                    uint32_t split_team_min = forward_plan{}.split_team_min, uint64_t* split_blocks = nullptr,
                    uint64_t* walked_blocks = nullptr, bool any_input = true, uint64_t* late_stores = nullptr)
{
    uint32_t n = static_cast<uint32_t>(s.size());
    symbols S = s;
    std::vector<uint32_t> P(n), buckets(bwt16::detail::suffix_buckets);
    team = 0;
    if (team_stores)
        *team_stores = 0;
    if (alone_blocks)
        *alone_blocks = 0;
    if (near_stores)
        *near_stores = 0;
    forward_plan plan{threads, block, &team, team_stores, alone_blocks, cycle, near_stores};
    plan.scan_team_min = scan_team_min;
    plan.split_team_min = split_team_min;
    if (any_input) {  // runs and noise too
        plan.split_repeats_max = 4096;
        plan.split_repeats_min = 0;
        plan.team_repeats_max = 4096;
    }
    plan.split_blocks = split_blocks;
    plan.walked_blocks = walked_blocks;
    plan.late_stores = late_stores;
    if (late_stores)
        *late_stores = 0;
    if (split_blocks)
        *split_blocks = 0;
    if (walked_blocks)
        *walked_blocks = 0;
    auto r = bwt16::detail::rotation_order(S.data(), n, P.data(), buckets.data(), true, plan);
    if (!r.column)  // the order of S rotated left by rotated_by
        for (uint32_t k = 0; k < n; ++k)
            S[k] = bwt16::detail::preceding_symbol(s.data(), n, (P[k] + r.rotated_by) % n);
    return {S, r.index};
}

// Text-like: words of a few letters from a small vocabulary, Zipf-like,
// separated by spaces.
symbols words(std::mt19937& rng, size_t n)
{
    std::vector<symbols> vocabulary;
    for (int w = 0; w < 300; ++w) {
        symbols word(1 + rng() % 8);
        for (auto& c : word)
            c = static_cast<uint16_t>('a' + rng() % 26);
        vocabulary.push_back(word);
    }
    symbols s;
    while (s.size() < n) {
        uint32_t r = rng() % 300;
        const symbols& word = vocabulary[r * r / 300];
        s.insert(s.end(), word.begin(), word.end());
        s.push_back(' ');
    }
    s.resize(n);
    return s;
}

// Runs: a run of one symbol after one smaller symbol, or before one larger:
// each scan's entries are then induced by their neighbours, into their own
// block; and runs of varied lengths in turn.
symbols run_after(size_t n) { symbols s(n, 7); s[0] = 3; return s; }
symbols run_before(size_t n) { symbols s(n, 3); s[n - 1] = 7; return s; }
symbols varied_runs(std::mt19937& rng, size_t n)
{
    symbols s;
    while (s.size() < n)
        s.insert(s.end(), 1 + rng() % 300, static_cast<uint16_t>(rng() % 3));
    s.resize(n);
    return s;
}

// Past every worker count: the scans as the team of look-aheads.
constexpr uint32_t no_split = 100;

using maker = std::function<symbols(size_t)>;

std::vector<std::pair<std::string, maker>> inputs()
{
    auto rng = std::make_shared<std::mt19937>(21);
    std::vector<std::pair<std::string, maker>> v = {
        {"random", [rng](size_t n) { return random_symbols(*rng, n, 65536); }},
        {"random4", [rng](size_t n) { return random_symbols(*rng, n, 4); }},
        {"words", [rng](size_t n) { return words(*rng, n); }},
        {"run_after", run_after},
        {"run_before", run_before},
        {"varied_runs", [rng](size_t n) { return varied_runs(*rng, n); }},
        {"fibonacci", [](size_t n) { return fibonacci(n); }},
        {"thue_morse", [](size_t n) { return thue_morse(n); }},
        {"near_periodic",
         [rng](size_t n) {
             symbols s = repeat(random_symbols(*rng, 5, 3), n / 5 + 1);
             s.resize(n);
             s[n / 2] ^= 1;
             return s;
         }},
        {"periodic", [rng](size_t n) {
             symbols root = {1, 5, 2, 7};
             return repeat(root, std::max<size_t>(2, n / 4));
         }}};
    for (const char* name : family_names)
        v.push_back({name, [name](size_t n) { return family(name, n, 7); }});
    return v;
}

// Every input at sizes around the edges of small blocks and the default
// ones: 1, 2, 3, 4 and 8 workers give the one-worker result, and the
// parallel scans ran on the threads asked for (periodic inputs aside).
TEST(forward_parallel, same_output_on_every_worker_count_and_block)
{
    struct shape {
        uint32_t block;
        std::vector<size_t> sizes;
    };
    const std::vector<shape> shapes = {
        {1, {2, 3, 5, 200}},
        {7, {6, 7, 8, 14, 15, 50}},
        {64, {63, 64, 65, 129, 1000}},
        {4096, {4095, 4097, 8192, 8193, 20000}},
#ifdef BWT16_SANITIZED
        // Under the sanitizers a shorter table: one size past the default
        // blocks of 2 threads (2 x 24 Ki slots).
        {0, {49153}}};
#else
        // Around the default blocks of 2, 4 and 8 threads (24 Ki slots a
        // thread).
        {0, {49151, 49152, 49153, 98303, 98304, 98305, 196607, 196609, 300001}}};
#endif
    for (const auto& [name, make] : inputs())
        for (const shape& sh : shapes)
            for (size_t n : sh.sizes) {
                symbols s = make(n);
                if (s.size() < 2)
                    continue;
                SCOPED_TRACE(name + " n " + std::to_string(s.size()) + " block " + std::to_string(sh.block));
                uint32_t team = 0;
                column one = forward_with(s, 1, sh.block, team);
                bool periodic = team == 0;
                EXPECT_TRUE(periodic || team == 1);
                EXPECT_TRUE(name != "periodic" || periodic);
                for (uint32_t threads : {2u, 3u, 4u, 8u}) {
                    ASSERT_EQ(forward_with(s, threads, sh.block, team), one) << threads << " workers";
                    EXPECT_EQ(team, periodic ? 0 : threads) << "the parallel scans did not run";
                }
            }
}

// The stores a scan makes past its block: into the next block while it is
// read ahead, or deferred past it for the team to make while the next
// block is scanned. Runs, where each entry induces into the slot after it
// (or before it), so a bucket's pointer crosses the block's edge inside
// the block and every edge stores into the next block; few symbols and
// words, where a block fills some buckets itself and defers into others;
// all symbols, where nearly every store is deferred. Tiny blocks (the
// team makes even one store) and small ones; every worker count gives the
// one-worker result, and the case's way past the block was taken.
// Which way past its block a case's stores must take.
enum class past { team, next_block, either };

TEST(forward_parallel, deferred_stores_keep_every_bucket_in_order)
{
    std::mt19937 rng(5);
    struct case_ {
        std::string name;
        symbols s;
        std::vector<uint32_t> blocks;
        past past_block;
    };
    symbols after = run_after(3000), before = run_before(3000);
    after[1500] = 5;  // a smaller symbol inside the run: a second bucket
    before[1500] = 9;
    const std::vector<case_> cases = {
        {"run_after", run_after(3000), {1, 2, 3}, past::next_block},
        {"run_before", run_before(3000), {1, 2, 3}, past::next_block},
        {"run_after_broken", after, {1, 5, 64}, past::either},
        {"run_before_broken", before, {1, 5, 64}, past::either},
        {"varied_runs", varied_runs(rng, 20000), {7, 64}, past::team},
        {"random4", random_symbols(rng, 20000, 4), {2, 64, 1000}, past::team},
        {"words", words(rng, 60000), {64, 4096}, past::team},
        {"random", random_symbols(rng, 60000, 65536), {64, 4096}, past::team},
        {"fibonacci", fibonacci(20000), {7, 64}, past::team},
    };
    for (const case_& c : cases)
        for (uint32_t block : c.blocks) {
            SCOPED_TRACE(c.name + " block " + std::to_string(block));
            uint32_t team = 0;
            column one = forward_with(c.s, 1, block, team);
            ASSERT_EQ(team, 1u);
            for (uint32_t threads : {2u, 3u, 8u}) {
                uint64_t stores = 0, near = 0;
                ASSERT_EQ(forward_with(c.s, threads, block, team, &stores, nullptr, false, &near, 2, no_split), one)
                    << threads << " workers";
                ASSERT_EQ(team, threads);
                if (c.past_block == past::team) {
                    EXPECT_GT(stores, 0u) << threads << " workers: the team made no deferred store";
                }
                if (c.past_block == past::next_block) {
                    EXPECT_GT(near, 0u) << threads << " workers: no store into the next block";
                }
            }
        }
}

// Blocks that go the three ways in a turn that passes from each way to
// each (the caller's thread alone, the team without and with read-ahead),
// on every input and a few block sizes: the one-worker result, and the
// caller's thread scanned blocks alone. Where the probes choose, the same
// output; and on a run after one smaller symbol, where the L-scan's
// entries are all placed by the scan inside their own block, after their
// block was read ahead, the blocks after the probes go alone.
TEST(forward_parallel, blocks_alone_and_on_the_team_in_turn)
{
    for (const auto& [name, make] : inputs())
        for (uint32_t block : {1u, 7u, 64u, 1000u})
#if defined(BWT16_TSAN_BUILD)
            // Under ThreadSanitizer one size past many blocks of each size.
            for (size_t n : {size_t{3001}}) {
#else
            for (size_t n : {size_t{50}, size_t{3001}, size_t{20000}}) {
#endif
                symbols s = make(n);
                if (s.size() < 2 || s.size() < 2 * block)
                    continue;
                SCOPED_TRACE(name + " n " + std::to_string(s.size()) + " block " + std::to_string(block));
                uint32_t team = 0;
                column one = forward_with(s, 1, block, team);
                if (team == 0)
                    continue;  // periodic: the sort gave the order
                for (uint32_t threads : {2u, 3u, 8u})
                    for (bool cycle : {true, false}) {
                        uint64_t alone = 0;
                        ASSERT_EQ(forward_with(s, threads, block, team, nullptr, &alone, cycle, nullptr, 2, no_split), one)
                            << threads << " workers" << (cycle ? ", ways in turn" : ", ways timed");
                        ASSERT_EQ(team, threads);
                        if (cycle || (name == "run_after" && block >= 64)) {
                            EXPECT_GT(alone, 0u) << threads << " workers: no block was scanned alone";
                        }
                    }
            }
}

// Below the plan's fewest threads for the parallel scans (the default
// plan's, and a higher one), the one-thread scans run, with the same
// output; at it and above, the parallel ones. Blocks alone in turn, so
// that the L-scan's blocks by buckets meet every kind of bucket edge.
TEST(forward_parallel, fewest_threads_for_the_parallel_scans)
{
    const uint32_t least = forward_plan{}.scan_team_min;
    ASSERT_GE(least, 2u);
    for (const auto& [name, make] : inputs())
        for (size_t n : {size_t{3001}, size_t{20000}}) {
            symbols s = make(n);
            SCOPED_TRACE(name + " n " + std::to_string(s.size()));
            uint32_t team = 0;
            column one = forward_with(s, 1, 64, team);
            if (team == 0)
                continue;  // periodic: the sort gave the order
            for (uint32_t min : {least, 4u})
                for (uint32_t threads : {2u, 3u, 4u, 8u}) {
                    ASSERT_EQ(forward_with(s, threads, 64, team, nullptr, nullptr, true, nullptr, min), one)
                        << threads << " workers, parallel scans from " << min;
                    EXPECT_EQ(team, threads >= min ? threads : 1u) << threads << " workers, parallel scans from " << min;
                }
        }
}

// Four workers on small blocks give the reference order's column and
// index themselves, not only the one-worker result.
TEST(forward_parallel, four_workers_give_the_reference_order)
{
    for (const auto& [name, make] : inputs()) {
        SCOPED_TRACE(name);
        symbols s = make(3000);
        std::vector<uint32_t> P(s.size());
        symbols work = s;
        int32_t index = bwt16::reference::rotation_order_quicksort(work.data(), static_cast<uint32_t>(s.size()), P.data());
        uint32_t n = static_cast<uint32_t>(s.size()), team = 0;
        column expected{symbols(n), index};
        for (uint32_t k = 0; k < n; ++k)
            expected.last[k] = bwt16::detail::preceding_symbol(s.data(), n, P[k]);
        EXPECT_EQ(forward_with(s, 4, 64, team), expected);
    }
}

// Low symbols, each followed by one high one: every L-type suffix the
// scans induce goes into one bucket, so that one thread makes every store.
symbols low_high(std::mt19937& rng, size_t n)
{
    symbols s(n);
    for (size_t k = 0; k < n; ++k)
        s[k] = k % 2 ? 60000 : static_cast<uint16_t>(rng() % 4);
    return s;
}

// Distinct symbols k * 500 mod 1009: the symbol before each suffix is 500
// buckets away, so no record lands in a small block of its own.
symbols far_apart()
{
    symbols s(1009);
    for (uint32_t k = 0; k < 1009; ++k)
        s[k] = static_cast<uint16_t>(k * 500 % 1009);
    return s;
}

// The split scans on 2, 3, 4 and 8 workers give the one-worker result,
// on blocks of one slot a thread up to a few thousand and on sizes at the
// blocks' edges; every block went split, and the walk ran where records
// land in their own block (runs: all of them) and not where none can.
// Stores into buckets past the next block's wait for its read where
// records land far off.
TEST(forward_parallel, split_scans_give_the_one_worker_output)
{
#if defined(BWT16_TSAN_BUILD)
    constexpr size_t wide_pieces_size = 10000;
#else
    constexpr size_t wide_pieces_size = 24000;
#endif
    std::mt19937 rng(17);
    enum class walks { yes, no, either };
    struct case_ {
        std::string name;
        symbols s;
        std::vector<uint32_t> blocks;
        walks walk;
        bool late = false;
    };
    symbols broken = run_after(2000);
    broken[999] = 5;
    const std::vector<case_> cases = {
        {"random", random_symbols(rng, 3001, 65536), {1, 8, 300}, walks::either, true},
        {"random4", random_symbols(rng, 2048, 4), {1, 8, 64}, walks::either},
        {"words", words(rng, 4099), {3, 64, 512}, walks::yes, true},
        {"run_after", run_after(1000), {1, 7, 64}, walks::yes},
        {"run_before", run_before(1000), {1, 7, 64}, walks::yes},
        {"run_after_broken", broken, {2, 64}, walks::yes},
        {"varied_runs", varied_runs(rng, 3000), {5, 256}, walks::yes},
        {"low_high", low_high(rng, 2000), {1, 16, 200}, walks::either},
        {"fibonacci", fibonacci(2584), {7, 64}, walks::either},
        {"thue_morse", thue_morse(2048), {4, 64}, walks::either},
        {"far_apart", far_apart(), {1, 4, 64}, walks::no, true},
        {"size_at_edge", words(rng, 4 * 96), {96}, walks::either},
        {"size_past_edge", words(rng, 4 * 96 + 1), {96}, walks::either},
        // Pieces of over 256 slots: a record's offset in its piece takes
        // more than a byte where the owners merge the walk's records.
        {"words_wide_pieces", words(rng, wide_pieces_size), {8192}, walks::yes},
    };
    for (const case_& c : cases)
        for (uint32_t block : c.blocks) {
#if defined(BWT16_TSAN_BUILD)
            if (block != c.blocks.back())
                continue;  // under ThreadSanitizer each case's largest block only
#endif
            SCOPED_TRACE(c.name + " block " + std::to_string(block));
            uint32_t team = 0;
            column one = forward_with(c.s, 1, block, team);
            ASSERT_EQ(team, 1u);
            for (uint32_t threads : {2u, 3u, 4u, 8u}) {
                uint64_t split = 0, walked = 0, late = 0;
                ASSERT_EQ(forward_with(c.s, threads, block, team, nullptr, nullptr, false, nullptr, 2, 2, &split, &walked,
                                       true, &late),
                          one)
                    << threads << " workers";
                if (c.late) {
                    EXPECT_GT(late, 0u) << threads << " workers: no store waited for the next block";
                }
                ASSERT_EQ(team, threads);
                uint64_t per = uint64_t{(block + threads - 1) / threads} * threads;
                EXPECT_EQ(split, 2 * ((c.s.size() + per - 1) / per)) << threads << " workers";
                if (c.walk == walks::yes) {
                    EXPECT_GT(walked, 0u) << threads << " workers: no block was walked";
                }
                if (c.walk == walks::no) {
                    EXPECT_EQ(walked, 0u) << threads << " workers: a block was walked";
                }
            }
        }
}

// Every rotation of a few short inputs, so that the suffix that starts
// the text (t0) stands in every kind of place: first, last, in a run, an
// L-type or S-type one, placed by the walk or by the blocks' owners.
TEST(forward_parallel, split_scans_find_the_index_wherever_it_is)
{
    std::mt19937 rng(23);
    const std::vector<symbols> roots = {words(rng, 48), varied_runs(rng, 48), random_symbols(rng, 48, 3),
                                        low_high(rng, 48)};
    for (const symbols& root : roots)
#if defined(BWT16_TSAN_BUILD)
        for (size_t r = 0; r < root.size(); r += 12) {  // under ThreadSanitizer every 12th
#else
        for (size_t r = 0; r < root.size(); ++r) {
#endif
            symbols s(root.begin() + static_cast<ptrdiff_t>(r), root.end());
            s.insert(s.end(), root.begin(), root.begin() + static_cast<ptrdiff_t>(r));
            for (uint32_t block : {1u, 9u}) {
                SCOPED_TRACE("rotation " + std::to_string(r) + " block " + std::to_string(block));
                uint32_t team = 0;
                column one = forward_with(s, 1, block, team);
                if (team == 0)
                    continue;  // periodic: the sort gave the order
                for (uint32_t threads : {2u, 3u, 4u}) {
                    uint64_t split = 0;
                    ASSERT_EQ(forward_with(s, threads, block, team, nullptr, nullptr, false, nullptr, 2, 2, &split), one)
                        << threads << " workers";
                    ASSERT_GT(split, 0u);
                }
            }
        }
}

// Under the default plan the scans go split on text-like input, and as
// the team of look-aheads on noise and where runs are many, with the same
// output every way.
TEST(forward_parallel, split_scans_chosen_by_the_input)
{
    // Text-like input goes split, noise to the team of look-aheads, and
    // input that is more than a third runs (runs of varied lengths; each
    // symbol twice, where half of the sample repeats) stays on the
    // one-thread scans.
    std::mt19937 rng(29);
    symbols doubled;
    for (uint16_t v : random_symbols(rng, 20000, 65536))
        doubled.insert(doubled.end(), {v, v});
    struct choice {
        symbols s;
        bool split;
        uint32_t team;
    };
    const std::vector<choice> cases = {
        {words(rng, 40000), true, 4},
        {random_symbols(rng, 40000, 65536), false, 4},
        {varied_runs(rng, 40000), false, 1},
        {doubled, false, 1},
    };
    for (const auto& c : cases) {
        uint32_t team = 0;
        column one = forward_with(c.s, 1, 0, team);
        uint64_t split = 0;
        ASSERT_EQ(forward_with(c.s, 4, 0, team, nullptr, nullptr, false, nullptr, forward_plan{}.scan_team_min,
                               forward_plan{}.split_team_min, &split, nullptr, false),
                  one);
        EXPECT_EQ(team, c.team);
        EXPECT_EQ(split > 0, c.split) << split << " blocks split";
    }
}

// The API under a cap: every cap gives the one-thread output.
TEST(forward_parallel, api_caps_give_the_same_output)
{
    std::mt19937 rng(8);
    symbols in = words(rng, 400000), one(in.size());
    int32_t index_one = -1;
    ASSERT_EQ(bwt16::forward_transform(in, one, index_one, bwt16::options{1}), bwt16::result::ok);
    for (unsigned cap : {0u, 2u, 3u, 4u, 8u, 100u}) {
        symbols out(in.size());
        int32_t index = -2;
        ASSERT_EQ(bwt16::forward_transform(in, out, index, bwt16::options{cap}), bwt16::result::ok);
        EXPECT_EQ(index, index_one) << "cap " << cap;
        EXPECT_TRUE(out == one) << "cap " << cap;
    }
}

TEST(forward_parallel, thread_counts_keep_to_cap_cores_and_limit)
{
    using bwt16::detail::forward_threads;
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    uint32_t cores = static_cast<uint32_t>(CPU_COUNT(&set));
    EXPECT_EQ(forward_threads(1), 1u);
    EXPECT_EQ(forward_threads(0), std::min(cores, bwt16::detail::max_forward_threads));
    EXPECT_EQ(forward_threads(2), std::min(cores, 2u));
    EXPECT_EQ(forward_threads(1000), std::min(cores, bwt16::detail::max_forward_threads));
    // Down to one core, nothing more than one.
    cpu_set_t one = first_cpu_of(set);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    uint32_t on_one = forward_threads(8);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(on_one, 1u);
}

}  // namespace

namespace {

// The forward with level 0's plain passes (counts, seeds, names, stage-3
// seeds, last column) on blocks of at least pass_block symbols; pass_team
// receives the most threads a pass ran on.
column forward_passes(const symbols& s, uint32_t threads, uint32_t pass_block, uint32_t& pass_team)
{
    uint32_t n = static_cast<uint32_t>(s.size());
    symbols S = s;
    std::vector<uint32_t> P(n), buckets(bwt16::detail::suffix_buckets);
    pass_team = 0;
    forward_plan plan{threads};
    plan.pass_block = pass_block;
    plan.pass_team = &pass_team;
    auto r = bwt16::detail::rotation_order(S.data(), n, P.data(), buckets.data(), true, plan);
    if (!r.column)
        for (uint32_t k = 0; k < n; ++k)
            S[k] = bwt16::detail::preceding_symbol(s.data(), n, (P[k] + r.rotated_by) % n);
    return {S, r.index};
}

// Noise around a run of one symbol through the middle five eighths (the
// least symbol first, so that the sorter takes the sequence unrotated): with
// three blocks or more, a block lies wholly inside the run, and the block
// before it takes its top's type from the block after it: S-type where
// the run is smaller than what follows it, L-type where larger.
symbols run_through(std::mt19937& rng, size_t n, uint16_t run)
{
    symbols s = random_symbols(rng, n, 5);
    for (auto& c : s)
        c = static_cast<uint16_t>(c + 5);
    std::fill(s.begin() + static_cast<std::ptrdiff_t>(n / 4), s.begin() + static_cast<std::ptrdiff_t>(7 * n / 8), run);
    s[0] = 0;  // the least rotation: the sequence as it is
    return s;
}

// Every input at sizes from a block of one symbol a thread up: blocks that
// start inside runs, at LMS positions and next to them, buckets cut between
// slices, and (on noisy symbols past 20,000) the seeds that go through
// groups. 2, 3, 4 and 8 workers give the one-worker output, and the passes
// ran on as many threads as there are blocks.
TEST(forward_parallel, plain_passes_in_blocks_give_the_one_worker_output)
{
    auto cases = inputs();
    auto rng = std::make_shared<std::mt19937>(34);
    cases.push_back({"run_through_s", [rng](size_t n) { return run_through(*rng, n, 3); }});
    cases.push_back({"run_through_l", [rng](size_t n) { return run_through(*rng, n, 12); }});
#if defined(BWT16_TSAN_BUILD)
    // ThreadSanitizer looks for races, not for wrong output, and starts a
    // thread slowly: a few sizes, each past several blocks.
    const std::vector<size_t> sizes = {9, 129, 30001};
#elif defined(BWT16_SANITIZED)
    const std::vector<size_t> sizes = {2, 3, 5, 8, 9, 17, 64, 129, 1000, 30001};
#else
    const std::vector<size_t> sizes = {2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 64, 65, 127, 128, 129, 200,
                                       1000, 4097, 30001, 70001};
#endif
    for (const auto& [name, make] : cases)
        for (size_t size : sizes) {
            symbols s = make(size);
            if (s.size() < 2)
                continue;
            uint32_t n = static_cast<uint32_t>(s.size());
            SCOPED_TRACE(name + " n " + std::to_string(n));
            uint32_t team = 0;
            column one = forward_passes(s, 1, 1, team);
            ASSERT_EQ(team, 0u) << "one worker started a team";
            for (uint32_t pass_block : {1u, 5u})
                for (uint32_t threads : {2u, 3u, 4u, 8u}) {
                    ASSERT_EQ(forward_passes(s, threads, pass_block, team), one)
                        << threads << " workers, blocks of at least " << pass_block;
                    uint32_t blocks = std::min(threads, n / pass_block);
                    EXPECT_EQ(team, blocks > 1 ? blocks : 0u) << threads << " workers";
                }
        }
}

// The count with each block's least symbol on a team: the one-thread
// counts and minima, the blocks cut at every place against the minima's.
TEST(forward_parallel, counts_and_minima_on_the_team_as_on_one_thread)
{
    std::mt19937 rng(35);
    constexpr uint32_t block = bwt16::detail::min_block;
    for (uint32_t n : {1u, 2u, 255u, 256u, 257u, 511u, 3 * 256u + 1, 5000u, 70001u}) {
        symbols s = random_symbols(rng, n, 1 + rng() % 65536);
        std::fill(s.begin() + n / 3, s.begin() + n / 2, static_cast<uint16_t>(rng()));  // a run
        std::vector<uint32_t> one(bwt16::detail::suffix_buckets), team(bwt16::detail::suffix_buckets, 7);
        uint32_t blocks = (n + block - 1) / block;
        symbols mins_one(blocks), mins_team(blocks + 1, 0x5a5a);
        bwt16::detail::count_symbols_with_mins(s.data(), n, one.data(), mins_one.data());
        for (uint32_t threads : {2u, 3u, 4u, 8u}) {
            uint32_t used = 0;
            forward_plan plan{threads};
            plan.pass_block = 1;
            plan.pass_team = &used;
            ASSERT_TRUE(bwt16::detail::team_count_with_mins(s.data(), n, team.data(), mins_team.data(), plan) ||
                        n < 2)
                << "n " << n;
            if (n < 2)
                continue;
            EXPECT_EQ(used, std::min(threads, n)) << "n " << n;
            ASSERT_TRUE(std::equal(one.begin(), one.begin() + 65536, team.begin())) << "n " << n << " threads " << threads;
            ASSERT_TRUE(std::equal(mins_one.begin(), mins_one.end(), mins_team.begin())) << "n " << n << " threads " << threads;
            ASSERT_EQ(mins_team[blocks], 0x5a5a) << "n " << n;
        }
    }
}

// The direct sort of noise's LMS suffixes with its groups on a team, each
// thread through its own scratch: the same order and counts as on one
// thread, and the same answer where the attempt is dropped (a long copy
// spends the ties' budget), on every team; the team ran.
TEST(forward_parallel, direct_sort_groups_on_the_team_as_on_one_thread)
{
    std::mt19937 rng(41);
    auto with_copies = [&](size_t n, size_t copies, size_t length) {
        symbols s = random_symbols(rng, n, 65536);
        for (size_t k = 0; k < copies; ++k) {
            size_t from = rng() % (n - length), to = rng() % (n - length);
            std::copy(s.begin() + from, s.begin() + from + length, s.begin() + to);
        }
        return s;
    };
    const std::vector<std::pair<std::string, symbols>> cases = {
        {"noise 5000", random_symbols(rng, 5000, 65536)},
        {"noise 65537", random_symbols(rng, 65537, 65536)},
        {"noise 400000", random_symbols(rng, 400000, 65536)},
        {"noise over 4096 symbols", random_symbols(rng, 200000, 4096)},
        {"short copies", with_copies(200000, 100, 12)},
        {"a long copy", with_copies(200000, 1, 8000)}};
    size_t dropped = 0;
    for (const auto& [name, s] : cases) {
        SCOPED_TRACE(name);
        uint32_t n = static_cast<uint32_t>(s.size());
        std::vector<uint32_t> cnt(65536), heads(65536);
        for (uint16_t v : s)
            ++cnt[v];
        auto sort_on = [&](uint32_t threads, std::vector<uint32_t>& sa, std::vector<uint32_t>& counts,
                           uint32_t& team) {
            sa.assign(n, 0);
            counts.assign(65536, 0);
            uint32_t m = 0;
            forward_plan plan{.threads = threads, .pass_block = 1, .pass_team = &team};
            bool done = bwt16::detail::direct_lms_sort(s.data(), n, cnt.data(), sa.data(), heads.data(),
                                                       counts.data(), m, plan);
            sa.resize(done ? m : 0);
            return done;
        };
        std::vector<uint32_t> one, one_counts, sa, counts;
        uint32_t team = 0;
        bool done = sort_on(1, one, one_counts, team);
        dropped += !done;
        for (uint32_t threads : {2u, 3u, 4u, 8u}) {
            SCOPED_TRACE(threads);
            team = 0;
            ASSERT_EQ(sort_on(threads, sa, counts, team), done);
            if (!done)
                continue;
            EXPECT_EQ(sa, one);
            EXPECT_EQ(counts, one_counts);
            EXPECT_EQ(team, threads) << "the groups were not sorted on the team";
        }
    }
    EXPECT_EQ(dropped, 1u) << "the long copy alone drops its attempt";
}

// Through the API at the default floor, past several blocks of it: every
// cap gives the one-thread output, on noisy symbols (seeds through groups)
// and text-like ones (seeds placed directly).
TEST(forward_parallel, plain_passes_at_the_default_floor)
{
    std::mt19937 rng(13);
#ifdef BWT16_SANITIZED
    const size_t n = (size_t{4} << 20) + 3;  // two blocks of the floor
#else
    const size_t n = (size_t{8} << 20) + 3;  // up to four
#endif
#if defined(BWT16_TSAN_BUILD)
    // Under ThreadSanitizer, races rather than output: the noisy input,
    // whose seeds go through groups, on four workers.
    const std::vector<symbols> texts = {random_symbols(rng, n, 65536)};
    const std::vector<unsigned> caps = {4};
#else
    const std::vector<symbols> texts = {random_symbols(rng, n, 65536), words(rng, n + 2)};
    const std::vector<unsigned> caps = {2, 3, 4};
#endif
    for (const symbols& in : texts) {
        symbols one(in.size());
        int32_t index_one = -1;
        ASSERT_EQ(bwt16::forward_transform(in, one, index_one, bwt16::options{1}), bwt16::result::ok);
        for (unsigned cap : caps) {
            symbols out(in.size());
            int32_t index = -2;
            ASSERT_EQ(bwt16::forward_transform(in, out, index, bwt16::options{cap}), bwt16::result::ok);
            EXPECT_EQ(index, index_one) << "cap " << cap;
            EXPECT_TRUE(out == one) << "cap " << cap;
        }
    }
}

}  // namespace

namespace {

// sort_reduced over the reduced string t1 in a table of n slots, its
// levels' passes in blocks of at least pass_block positions on up to
// `threads` threads; team receives the most threads a level's pass ran
// on (0: none ran one).
std::vector<uint32_t> reduced_with(const std::vector<uint32_t>& t1, uint32_t n, uint32_t k1,
                                   uint32_t threads, uint32_t pass_block, uint32_t& team)
{
    uint32_t m = static_cast<uint32_t>(t1.size());
    std::vector<uint32_t> sa(n, 0xDEADBEEFu);
    std::copy(t1.begin(), t1.end(), sa.end() - m);
    team = 0;
    forward_plan plan{threads};
    plan.pass_block = pass_block;
    plan.reduced_team = &team;
    bwt16::detail::sort_reduced(sa.data(), n, m, k1, plan);
    sa.resize(m);
    return sa;
}

// Names 0..k-1 of t, renumbered densely in their order, the last one
// (made unique beforehand) kept greatest.
uint32_t dense_names(std::vector<uint32_t>& t)
{
    std::vector<uint32_t> sorted = t;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (uint32_t& x : t)
        x = static_cast<uint32_t>(std::lower_bound(sorted.begin(), sorted.end(), x) - sorted.begin());
    return static_cast<uint32_t>(sorted.size());
}

// A reduced string of m names: a body from make, then a name of its own,
// greater than all (its substring runs into the sentinel).
std::vector<uint32_t> reduced_string(std::vector<uint32_t> body)
{
    uint32_t top = 0;
    for (uint32_t x : body)
        top = std::max(top, x);
    body.push_back(top + 1);
    dense_names(body);
    return body;
}

struct reduced_case {
    std::string name;
    std::vector<uint32_t> t1;
    uint32_t free;  // slots beside the level: n = 2m + free
    // Whether the first level takes passes (not where its names are
    // nearly all unique: they are sorted by counting).
    bool passes = true;
};

// Reduced strings for every form a level takes: few names that repeat
// (names in the scans), more names (compared substrings), pieces copied
// (equal substrings across block edges), periodic and one run (the
// blocks' top types from far right), pairs (h, 0) with no room beside
// them (buckets in the level's own slots, the level below in the
// middle of the one above), and the memory families' names.
std::vector<reduced_case> reduced_cases(uint32_t m)
{
    std::mt19937 rng(41);
    std::vector<reduced_case> v;
    auto random_body = [&](uint32_t k) {
        std::vector<uint32_t> b(m - 1);
        for (auto& x : b)
            x = static_cast<uint32_t>(rng() % k);
        return b;
    };
    v.push_back({"few_names", reduced_string(random_body(std::max(2u, m / 16))), 0});
    v.push_back({"many_names", reduced_string(random_body(std::max(2u, m / 3))), 0});
#if !defined(BWT16_TSAN_BUILD)
    // Room beside the level for its buckets and the team's buffers (under
    // ThreadSanitizer, the passes' threads are those of the cases without).
    v.push_back({"many_names_with_room", reduced_string(random_body(std::max(2u, m / 3))), 2 * m});
#endif
    {
        std::vector<uint32_t> b = random_body(std::max(2u, m / 4));
        for (int piece = 0; piece < 30; ++piece) {
            uint32_t len = 2 + static_cast<uint32_t>(rng() % 30);
            if (len + 2 >= b.size())
                break;
            uint32_t from = static_cast<uint32_t>(rng() % (b.size() - len));
            uint32_t to = static_cast<uint32_t>(rng() % (b.size() - len));
            std::copy(b.begin() + from, b.begin() + from + len, b.begin() + to);
        }
        v.push_back({"copied_pieces", reduced_string(b), 0});
    }
    {
        std::vector<uint32_t> b(m - 1);
        for (uint32_t i = 0; i < b.size(); ++i)
            b[i] = std::vector<uint32_t>{2, 0, 3, 1, 0}[i % 5];
        v.push_back({"periodic", reduced_string(b), 0});
    }
    v.push_back({"one_run", reduced_string(std::vector<uint32_t>(m - 1, 4)), 0});
    {
        // Pairs (h, 0): every 0 is LMS, no slot beside the level for its
        // buckets.
        std::vector<uint32_t> b;
        while (b.size() + 2 < m) {
            b.push_back(1 + static_cast<uint32_t>(rng() % 9));
            b.push_back(0);
        }
        v.push_back({"pairs_in_place", reduced_string(b), 2});
    }
    for (const char* fam : family_names) {
        symbols s = family(fam, m - 1, 7);
        v.push_back({fam, reduced_string(std::vector<uint32_t>(s.begin(), s.end())), 0,
                     std::string(fam) != "distinct_pairs"});
    }
    return v;
}

// Every form of level on 2, 3, 4 and 8 workers, blocks from one position
// up, sizes around their edges: the one-worker suffix array, and a
// level's passes ran on the team.
TEST(forward_parallel, reduced_levels_on_the_team_give_the_one_worker_order)
{
#if defined(BWT16_TSAN_BUILD)
    // Under ThreadSanitizer, races rather than output: one size past
    // several blocks.
    const std::vector<uint32_t> sizes = {3001};
#elif defined(BWT16_SANITIZED)
    const std::vector<uint32_t> sizes = {8, 65, 129, 1000, 20001};
#else
    const std::vector<uint32_t> sizes = {4, 5, 8, 9, 63, 64, 65, 129, 1000, 4097, 20001, 70001};
#endif
    for (uint32_t size : sizes)
        for (const reduced_case& c : reduced_cases(size)) {
            uint32_t m = static_cast<uint32_t>(c.t1.size());
            std::vector<uint32_t> t1 = c.t1;
            uint32_t k1 = dense_names(t1), n = 2 * m + c.free;
            SCOPED_TRACE(c.name + " m " + std::to_string(m));
            uint32_t team = 0;
            std::vector<uint32_t> one = reduced_with(t1, n, k1, 1, 1, team);
            ASSERT_EQ(team, 0u) << "one worker started a team";
            for (uint32_t pass_block : {1u, 5u})
                for (uint32_t threads : {2u, 3u, 4u, 8u}) {
                    ASSERT_EQ(reduced_with(t1, n, k1, threads, pass_block, team), one)
                        << threads << " workers, blocks of at least " << pass_block;
                    if (c.passes && m >= 1000) {
                        EXPECT_EQ(team, threads) << threads << " workers: no level's pass ran on the team";
                    }
                }
        }
}

}  // namespace

namespace {

// The whole forward with every pass in blocks of a few symbols, on inputs
// whose reduced levels are large enough to cut and whose names repeat:
// text-like, few symbols, three of the memory families. The one-worker output, and the levels below
// the first ran passes on the team.
TEST(forward_parallel, reduced_levels_on_the_team_in_the_forward)
{
    std::mt19937 rng(43);
    std::vector<std::pair<std::string, symbols>> cases = {
        {"words", words(rng, 30001)},
        {"random4", random_symbols(rng, 30001, 4)}};
    for (const char* name : {"interleaved", "deep", "copied_third"})
        cases.push_back({name, family(name, 30001, 7)});
#if defined(BWT16_TSAN_BUILD)
    cases.resize(1);  // races, not output: the text-like input
#endif
    for (const auto& [name, s] : cases) {
        SCOPED_TRACE(name);
        uint32_t n = static_cast<uint32_t>(s.size()), levels = 0, level0 = 0;
        auto run = [&](uint32_t threads) {
            symbols S = s;
            std::vector<uint32_t> P(n), buckets(bwt16::detail::suffix_buckets);
            forward_plan plan{threads};
            plan.pass_block = 5;
            plan.pass_team = &level0;
            plan.reduced_team = &levels;
            levels = 0;
            auto r = bwt16::detail::rotation_order(S.data(), n, P.data(), buckets.data(), true, plan);
            EXPECT_TRUE(r.column);
            return column{S, r.index};
        };
        column one = run(1);
        for (uint32_t threads : {2u, 4u, 8u}) {
            ASSERT_EQ(run(threads), one) << threads << " workers";
            EXPECT_EQ(levels, threads) << threads << " workers: no level's pass ran on the team";
        }
    }
}

// Stage 1's naming L-scan split on 2, 3, 4 and 8 workers: every slot
// (entry, boundary, before_s), every bucket's pointer and last inducer's
// class as the one-thread scan leaves them, and then the same names; on
// blocks of one slot a thread up to a few thousand, at sizes around the
// blocks' edges. Inputs where blocks fill themselves (runs: the walk and
// its boundaries), where classes run across pieces and blocks (one symbol,
// periodic), where records go to buckets far past the next block's
// (far_apart, low_high), and text-like ones.
struct stage1 {
    std::vector<uint32_t> sa;
    uint32_t count;
    bool operator==(const stage1&) const = default;
};

std::ostream& operator<<(std::ostream& o, const stage1& r) { return o << r.count << " counted"; }

stage1 stage1_with(const symbols& s, uint32_t threads, uint32_t block, bool names, uint64_t& split)
{
    uint32_t n = static_cast<uint32_t>(s.size());
    std::vector<uint32_t> SA(n), buckets(bwt16::detail::suffix_buckets);
    forward_plan plan{threads};
    plan.name_split_team_min = 2;
    plan.name_split_any_buckets = true;
    plan.name_block = block;
    plan.split_repeats_max = 4096;
    plan.split_repeats_min = 0;
    split = 0;
    plan.name_split_blocks = &split;
    uint32_t count = bwt16::detail::level0_stage1(s.data(), n, SA.data(), buckets.data(), plan, names);
    SA.insert(SA.end(), buckets.begin() + 65536, buckets.end());
    return {SA, count};
}

TEST(forward_parallel, split_naming_l_scan_leaves_the_one_thread_entries_and_names)
{
    std::mt19937 rng(23);
    struct case_ {
        std::string name;
        symbols s;
        std::vector<uint32_t> blocks;
    };
    symbols broken = run_after(800);
    broken[399] = 5;
    const std::vector<case_> cases = {
        {"random4", random_symbols(rng, 700, 4), {1, 8, 64}},
        {"words", words(rng, 1500), {3, 64, 512}},
        {"words_small", words(rng, 9), {1, 3}},
        {"run_after", run_after(600), {1, 7, 64}},
        {"run_before", run_before(600), {1, 7, 64}},
        {"run_after_broken", broken, {2, 64}},
        {"one_symbol", symbols(500, 40000), {1, 5, 64}},
        {"varied_runs", varied_runs(rng, 1500), {5, 256}},
        {"low_high", low_high(rng, 800), {1, 16, 200}},
        {"fibonacci", fibonacci(987), {7, 64}},
        {"thue_morse", thue_morse(1024), {4, 64}},
        {"periodic", repeat(symbols{1, 5, 2, 7}, 150), {3, 64}},
        {"far_apart", far_apart(), {4, 64}},
        {"size_at_edge", words(rng, 4 * 96), {96}},
        {"size_past_edge", words(rng, 4 * 96 + 1), {96}},
        // Pieces of over 256 slots, and the default blocks.
        {"words_wide_pieces", words(rng, 24000), {8192, 0}},
    };
    for (const case_& c : cases)
        for (uint32_t block : c.blocks) {
#if defined(BWT16_TSAN_BUILD)
            // Races, not output: the walk, far stores, one owner, few blocks.
            if (block != c.blocks.back() || (c.name != "words" && c.name != "run_after" && c.name != "low_high" &&
                                             c.name != "far_apart"))
                continue;
#endif
            SCOPED_TRACE(c.name + " block " + std::to_string(block));
            for (bool names : {false, true}) {
                uint64_t split = 0;
                stage1 one = stage1_with(c.s, 1, block, names, split);
                ASSERT_EQ(split, 0u);
                for (uint32_t threads : {2u, 3u, 4u, 8u}) {
                    ASSERT_EQ(stage1_with(c.s, threads, block, names, split), one)
                        << threads << " workers" << (names ? ", names" : "");
                    uint32_t per = block ? (block + threads - 1) / threads : 16384;
                    uint64_t size = std::min<uint64_t>(uint64_t{per} * threads, c.s.size());
                    EXPECT_EQ(split, (c.s.size() + size - 1) / size) << threads << " workers";
                }
            }
        }
}

// The whole forward with stage 1's L-scan split on small blocks: the
// one-worker column and index.
TEST(forward_parallel, split_naming_l_scan_gives_the_one_worker_column)
{
    for (const auto& [name, make] : inputs())
        for (size_t size : {size_t{2}, size_t{3}, size_t{200}, size_t{3001}}) {
#if defined(BWT16_TSAN_BUILD)
            if (size != 200 || (name != "words" && name != "varied_runs"))
                continue;  // races, not output
#endif
            symbols s = make(size);
            uint32_t n = static_cast<uint32_t>(s.size());
            SCOPED_TRACE(name + " n " + std::to_string(n));
            auto run = [&](uint32_t threads) {
                symbols S = s;
                std::vector<uint32_t> P(n), buckets(bwt16::detail::suffix_buckets);
                forward_plan plan{threads};
                plan.name_split_team_min = 2;
                plan.name_split_any_buckets = true;
                plan.name_block = 16;
                plan.split_repeats_max = 4096;
                plan.split_repeats_min = 0;
                auto r = bwt16::detail::rotation_order(S.data(), n, P.data(), buckets.data(), true, plan);
                if (!r.column)
                    for (uint32_t k = 0; k < n; ++k)
                        S[k] = bwt16::detail::preceding_symbol(s.data(), n, (P[k] + r.rotated_by) % n);
                return column{S, r.index};
            };
            column one = run(1);
            for (uint32_t threads : {2u, 4u, 8u})
                ASSERT_EQ(run(threads), one) << threads << " workers";
        }
}

}  // namespace
