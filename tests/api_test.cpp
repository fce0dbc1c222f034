// The in-memory API: the programs' results, its error values, and the
// threads a call starts under a cap.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bwt16/bwt16.h"
#include "bwt16/rotation_order.h"
#include "reference/reference.h"
#include "bwt16/transform.h"
#include "support.h"
#include "bwt16/inverse_transform.h"

using namespace test;
using bwt16::result;

TEST(api, forward_gives_the_programs_last_column_and_index)
{
    struct {
        symbols in, last;
        int32_t index;
    } cases[] = {{{0x6162, 0x616E, 0x616E}, {0x616E, 0x616E, 0x6162}, 0},
                 {{256, 255}, {256, 255}, 1},
                 {{0, 0}, {0, 0}, 1},
                 {{}, {}, 0}};
    for (const auto& c : cases) {
        symbols last(c.in.size());
        int32_t index = -5;
        ASSERT_EQ(bwt16::forward_transform(c.in, last, index), result::ok);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(index, c.index);
        // In place, with the caller's work table.
        symbols in_place = c.in;
        std::vector<uint32_t> work(c.in.size());
        ASSERT_EQ(bwt16::forward_transform(std::span<uint16_t>(in_place), work, index), result::ok);
        EXPECT_EQ(in_place, c.last);
        EXPECT_EQ(index, c.index);
    }
}

TEST(api, inverse_undoes_forward_in_both_forms)
{
    std::mt19937 rng(11);
    for (const symbols& s : {random_symbols(rng, 50000, 65536), repeat({1, 2, 3}, 3000), symbols{9}}) {
        symbols last(s.size()), back(s.size());
        int32_t index;
        ASSERT_EQ(bwt16::forward_transform(s, last, index), result::ok);
        ASSERT_EQ(bwt16::inverse_transform(last, index, back), result::ok);
        EXPECT_EQ(back, s);
        std::vector<uint32_t> table(s.size());
        std::vector<uint16_t> scratch(bwt16::inverse_scratch_size(s.size()));
        ASSERT_EQ(bwt16::inverse_transform(std::span<uint16_t>(last), index, table, scratch), result::ok);
        EXPECT_EQ(last, s);
    }
}

TEST(api, invalid_input_is_an_error_value)
{
    symbols three{1, 2, 3}, two(2), out(3);
    int32_t index;
    EXPECT_EQ(bwt16::forward_transform(three, two, index), result::size_mismatch);
    EXPECT_EQ(bwt16::inverse_transform(three, 0, two), result::size_mismatch);
    for (int32_t bad : {-1, 3, INT32_MAX, INT32_MIN})
        EXPECT_EQ(bwt16::inverse_transform(three, bad, out), result::index_range) << bad;
    // Every span of the wrong size, shorter or longer: the work table holds
    // exactly n entries or at least forward_work_size(n).
    symbols four(4), in_place{1, 2, 3};
    std::vector<uint32_t> work;
    std::vector<uint16_t> scratch(bwt16::inverse_scratch_size(3));
    EXPECT_EQ(bwt16::forward_transform(three, four, index), result::size_mismatch);
    EXPECT_EQ(bwt16::inverse_transform(three, 0, four), result::size_mismatch);
    EXPECT_EQ(four, symbols(4)) << "a size mismatch writes nothing";
    for (size_t entries : {size_t{2}, size_t{4}, bwt16::forward_work_size(3) - 1}) {
        work.assign(entries, 0);
        EXPECT_EQ(bwt16::forward_transform(std::span<uint16_t>(in_place), work, index), result::size_mismatch)
            << entries;
    }
    for (size_t entries : {size_t{2}, size_t{4}}) {
        work.assign(entries, 0);
        EXPECT_EQ(bwt16::inverse_transform(std::span<uint16_t>(in_place), 0, work, scratch), result::size_mismatch)
            << entries;
    }
    EXPECT_EQ(in_place, (symbols{1, 2, 3}));
    // With no symbols the index is never used.
    symbols none;
    EXPECT_EQ(bwt16::inverse_transform(none, -7, none), result::ok);
}

namespace {

unsigned task_count()
{
    unsigned k = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
         it.increment(ec))
        ++k;
    return k;
}

// Threads started by `call` while it runs: the most tasks of the process
// seen by a watcher polling /proc/self/task, less those before the call
// (the watcher itself among them). The call begins only once the watcher
// has counted.
unsigned threads_started_by(const std::function<void()>& call)
{
    std::atomic<unsigned> before{0}, most{0};
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        before = task_count();
        most = before.load();
        while (!done.load())
            most = std::max(most.load(), task_count());
    });
    while (before.load() == 0)
        std::this_thread::yield();
    call();
    done = true;
    watcher.join();
    return most - before;
}

unsigned usable_cores()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

}  // namespace

// 8 Mi symbols: enough for the inverse to take 4 workers on 4 cores. Every
// form, C++ and C, under each cap gives the same output, and a cap of k
// never has more than k - 1 threads started beside the caller.
TEST(api, thread_cap_limits_the_threads_a_call_starts)
{
    std::mt19937 rng(5);
    const size_t n = size_t{8} << 20;
    symbols last = random_symbols(rng, n, 65536), expected(n);
    // The count sees workers at all: with 3 cores or more the default
    // starts at least 2 (4 workers at this size, as many as the cores). A
    // watcher that a loaded machine leaves unscheduled while the workers
    // live sees none of them, so the call is watched up to five times.
    unsigned uncapped = 0;
    for (int attempt = 0; attempt < 5 && uncapped < 2; ++attempt)
        uncapped = std::max(uncapped, threads_started_by([&] {
                                ASSERT_EQ(bwt16::inverse_transform(last, 0, expected), result::ok);
                            }));
    if (usable_cores() >= 3) {
        EXPECT_GE(uncapped, 2u);
    }
    std::vector<uint32_t> table(n);
    symbols scratch(bwt16::inverse_scratch_size(n));
    for (unsigned cap : {1u, 2u}) {
        SCOPED_TRACE(cap);
        bwt16::options opt{cap};
        bwt16_options c_opt{cap};
        std::vector<std::pair<const char*, std::function<result(symbols&)>>> forms = {
            {"allocating", [&](symbols& out) { return bwt16::inverse_transform(last, 0, out, opt); }},
            {"in place",
             [&](symbols& out) {
                 out = last;
                 return bwt16::inverse_transform(std::span<uint16_t>(out), 0, table, scratch, opt);
             }},
            {"C allocating",
             [&](symbols& out) {
                 return result(bwt16_inverse_opt(last.data(), 0, out.data(), n, &c_opt));
             }},
            {"C in place", [&](symbols& out) {
                 out = last;
                 return result(bwt16_inverse_inplace_opt(out.data(), n, 0, table.data(), n, scratch.data(),
                                                         scratch.size(), &c_opt));
             }}};
        for (auto& named_form : forms) {
            SCOPED_TRACE(named_form.first);
            auto& form = named_form.second;
            symbols out(n);
            result r = result::no_memory;
            unsigned started = threads_started_by([&] { r = form(out); });
            EXPECT_LE(started, cap - 1);
            ASSERT_EQ(r, result::ok);
            EXPECT_TRUE(out == expected);
        }
    }
    // The forward runs on the caller's thread under a cap of 1, and by
    // default below its team's size (see the next test).
    symbols in = random_symbols(rng, 1 << 20, 65536), out(in.size()), c_out(in.size());
    int32_t index = -1, c_index = -2;
    bwt16_options one{1};
    for (unsigned cap : {0u, 1u}) {
        EXPECT_EQ(threads_started_by([&] {
                      ASSERT_EQ(bwt16::forward_transform(in, out, index, bwt16::options{cap}), result::ok);
                  }),
                  0u);
    }
    EXPECT_EQ(threads_started_by([&] { ASSERT_EQ(bwt16_forward_opt(in.data(), c_out.data(), in.size(), &c_index, &one), 0); }),
              0u);
    EXPECT_TRUE(c_out == out);
    EXPECT_EQ(c_index, index);
}

// 32 Mi symbols, the least the forward's default takes a team for: the
// default starts threads exactly where the process has 4 cores or more
// (never more than 7 beside the caller), and gives what one thread gives.
TEST(api, forward_default_takes_the_cores_from_its_team_size)
{
    std::mt19937 rng(8);
    const size_t n = size_t{32} << 20;
    symbols in = random_symbols(rng, n, 65536), one(n), out(n);
    int32_t index_one = -1, index = -2;
    ASSERT_EQ(bwt16::forward_transform(in, one, index_one, bwt16::options{1}), result::ok);
    unsigned started = 0;
    // A loaded machine may leave the watcher unscheduled while the team
    // lives: watched up to three times.
    for (int attempt = 0; attempt < 3 && started == 0; ++attempt) {
        started = std::max(started, threads_started_by([&] {
                               ASSERT_EQ(bwt16::forward_transform(in, out, index), result::ok);
                           }));
        if (usable_cores() < 4)
            break;
    }
    if (usable_cores() >= 4) {
        EXPECT_GE(started, 1u);
    } else {
        EXPECT_EQ(started, 0u);
    }
    EXPECT_LE(started, 7u);
    EXPECT_TRUE(out == one);
    EXPECT_EQ(index, index_one);
}

TEST(api, work_sizes_saturate_instead_of_wrapping)
{
    // A caller sizing a table from a count it was given must never get a
    // small number back for a huge one.
    EXPECT_EQ(bwt16::forward_work_size(SIZE_MAX), SIZE_MAX);
    EXPECT_GE(bwt16::forward_work_size(SIZE_MAX - 5), SIZE_MAX - 5);
    EXPECT_GT(bwt16::forward_work_size(1000), 1000u);
    EXPECT_GE(bwt16::inverse_scratch_size(SIZE_MAX), bwt16::inverse_scratch_size(1000));
}

TEST(api, inverse_scratch_size_is_a_function_of_n_alone)
{
    // Sized while the caller may run on one core, the in-place inverse
    // must still succeed once it may run on all (and start its workers).
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "one allowed CPU: nothing to change";
    cpu_set_t one = first_cpu_of(all);
    const size_t sizes[] = {0, 1, 5, 70000, size_t{4} << 20, size_t{20} << 20, size_t{1} << 30};
    std::vector<size_t> on_one;
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    for (size_t n : sizes)
        on_one.push_back(bwt16::inverse_scratch_size(n));
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    for (size_t i = 0; i < std::size(sizes); ++i)
        EXPECT_EQ(bwt16::inverse_scratch_size(sizes[i]), on_one[i]) << "n " << sizes[i];
    EXPECT_EQ(on_one[0], 0u) << "no symbols need no scratch";

    std::mt19937 rng(19);
    symbols last = random_symbols(rng, size_t{4} << 20, 65536);  // two workers' worth
    symbols expected(last.size());
    ASSERT_EQ(bwt16::inverse_transform(last, 12345, expected), result::ok);
    std::vector<uint32_t> table(last.size());
    std::vector<uint16_t> scratch(on_one[4]);
    ASSERT_EQ(bwt16::inverse_transform(std::span<uint16_t>(last), 12345, table, scratch), result::ok);
    EXPECT_EQ(last, expected);

    // No symbols: no table and no scratch, and any index.
    symbols none;
    EXPECT_EQ(bwt16::inverse_transform(std::span<uint16_t>(none), -3, std::span<uint32_t>(),
                                       std::span<uint16_t>()),
              result::ok);
}

TEST(api, forward_matches_the_quicksort_on_every_path)
{
    // Aperiodic input takes the column from the sorter's final scans, periodic
    // input from the sorted positions; both must give the quicksort's bytes.
    std::mt19937 rng(22);
    auto expect_quicksort = [](const symbols& s) {
        uint32_t n = static_cast<uint32_t>(s.size());
        std::vector<uint32_t> P(n);
        int32_t want_index = bwt16::reference::rotation_order_quicksort(s.data(), n, P.data());
        symbols want(n);
        for (uint32_t k = 0; k < n; ++k)
            want[k] = bwt16::detail::preceding_symbol(s.data(), n, P[k]);
        symbols last(n);
        int32_t index = -5;
        ASSERT_EQ(bwt16::forward_transform(s, last, index), result::ok);
        ASSERT_EQ(last, want) << "n " << n;
        ASSERT_EQ(index, want_index) << "n " << n;
    };
    for (uint32_t alphabet : {1u, 2u, 4u, 65536u})
        for (int t = 0; t < 300; ++t)
            expect_quicksort(random_symbols(rng, 1 + rng() % 200, alphabet));
    for (size_t n : {63, 64, 65, 127, 128, 129, 1000}) {
        expect_quicksort(random_symbols(rng, n, 3));
        expect_quicksort(fibonacci(n));
        symbols near = repeat({5, 7, 5}, n / 3 + 1);
        near[rng() % near.size()] = 6;  // a periodic root broken once
        expect_quicksort(near);
        expect_quicksort(repeat(random_symbols(rng, 1 + n % 7, 3), 5));  // periodic
    }
}

TEST(api, forward_column_matches_the_position_table_at_scale)
{
    // Sizes past the small cases, where level 0's blocks, names and
    // recursion all have room to go wrong: the column written by the final
    // scans against the one read from the sorted positions.
    std::mt19937 rng(23);
    auto by_positions = [](const symbols& s, int32_t& index) {
        uint32_t n = static_cast<uint32_t>(s.size());
        symbols work = s;
        std::vector<uint32_t> P(n);
        index = bwt16::reference::rotation_order(work.data(), n, P.data());
        symbols last(n);
        for (uint32_t k = 0; k < n; ++k)
            last[k] = bwt16::detail::preceding_symbol(s.data(), n, P[k]);
        return last;
    };
    symbols runs;  // silence and bursts, as audio has
    while (runs.size() < 150000) {
        runs.insert(runs.end(), 1 + rng() % 3000, 0);
        symbols burst = random_symbols(rng, 1 + rng() % 2000, 64);
        runs.insert(runs.end(), burst.begin(), burst.end());
    }
    symbols copied = random_symbols(rng, 120000, 65536);  // a third copied over the next
    std::copy(copied.begin(), copied.begin() + 40000, copied.begin() + 40000);
    for (const symbols& s : {random_symbols(rng, 100003, 65536), random_symbols(rng, 65599, 4),
                             fibonacci(131072), thue_morse(100000), runs, copied}) {
        int32_t want_index;
        symbols want = by_positions(s, want_index);
        symbols last(s.size());
        int32_t index = -5;
        ASSERT_EQ(bwt16::forward_transform(s, last, index), result::ok);
        ASSERT_EQ(index, want_index) << "n " << s.size();
        ASSERT_EQ(last, want) << "n " << s.size();
    }
}

// The allocating inverse takes its table, then its scratch (1 MiB and
// about 1 MiB here, one worker, both below a huge page so that neither
// maps more than it keeps): caps in steps smaller than either, from what
// the process holds up, make each of them fail in turn, and every call
// ends with ok or no_memory.
TEST(api, inverse_under_every_address_space_cap_is_ok_or_no_memory)
{
#ifdef BWT16_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory needs the address space that this test caps";
#endif
    std::mt19937 rng(23);
    const size_t n = size_t{1} << 18;
    symbols last = random_symbols(rng, n, 65536), out(n);
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    ASSERT_TRUE(statm && std::fscanf(statm, "%ld", &pages) == 1);
    std::fclose(statm);
    size_t held = static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    unsigned ok = 0, refused = 0;
    for (size_t extra = 0; extra <= size_t{4} << 20; extra += size_t{64} << 10) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            rlimit lim{held + extra, held + extra};
            if (setrlimit(RLIMIT_AS, &lim) != 0)
                _exit(126);
            result r = bwt16::inverse_transform(last, 0, out);
            _exit(r == result::ok ? 0 : r == result::no_memory ? 1 : 2);
        }
        int ws = 0;
        ASSERT_EQ(waitpid(pid, &ws, 0), pid);
        ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) <= 1)
            << "cap " << extra << " past what is held: " << (WIFEXITED(ws) ? "status " : "signal ")
            << (WIFEXITED(ws) ? WEXITSTATUS(ws) : WTERMSIG(ws));
        ++(WEXITSTATUS(ws) == 0 ? ok : refused);
    }
    EXPECT_GT(refused, 0u);
    EXPECT_GT(ok, 0u);
}
