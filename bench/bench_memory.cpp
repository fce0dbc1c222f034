// What the machine's memory gives the forward's scans on 1..K threads: the
// cost of an independent random 4-byte read (with and without a hint 64
// reads ahead, as the scans give), of a random read-modify-write, and of a
// sequential read, per thread and in all, over one table on the product's
// allocator (2 MiB aligned, advised for huge pages). The induced scans are
// bound by their random reads and stores, so the speed-up these show from
// K threads is about the most a scan split over K threads can reach here.
//
// bench_memory [--mib M] [--threads 1,2,4,8] [--ops MI]   (each figure the
// median of 3 runs)
//   M:  the table's size (default 1024 MiB), far past every cache;
//   MI: millions of random operations a thread (default 16).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "timing.h"

namespace {

enum class op { read_hinted, read_plain, update_hinted, sequential };

constexpr const char* op_names[] = {"random read, hint 64 ahead", "random read, no hint",
                                    "random update, hint 64 ahead", "sequential read"};

// A thread's random slots in a table of 2^bits entries (xorshift; each
// thread its own seed), made before any clock starts.
std::vector<uint32_t> random_slots(size_t count, unsigned bits, uint64_t seed)
{
    std::vector<uint32_t> v(count + 64);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (uint32_t& s : v) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s = static_cast<uint32_t>(x >> (64 - bits));
    }
    return v;
}

// One thread's share of the work; returns a sum so that no read is dropped.
uint64_t run_share(op kind, uint32_t* a, size_t words, const uint32_t* slots, size_t count,
                   unsigned t, unsigned k)
{
    uint64_t sum = 0;
    switch (kind) {
    case op::read_hinted:
        for (size_t i = 0; i < count; ++i) {
            __builtin_prefetch(a + slots[i + 64]);
            sum += a[slots[i]];
        }
        break;
    case op::read_plain:
        for (size_t i = 0; i < count; ++i)
            sum += a[slots[i]];
        break;
    case op::update_hinted:
        for (size_t i = 0; i < count; ++i) {
            __builtin_prefetch(a + slots[i + 64], 1);
            a[slots[i]] += 1;
        }
        break;
    case op::sequential: {
        size_t lo = words / t * k, hi = k + 1 == t ? words : words / t * (k + 1);
        for (size_t i = lo; i < hi; ++i)
            sum += a[i];
        break;
    }
    }
    return sum;
}

// Seconds for t threads to do kind, each on its own slots.
double time_threads(op kind, uint32_t* a, size_t words, const std::vector<std::vector<uint32_t>>& slots,
                    size_t count, unsigned t)
{
    std::vector<std::thread> team;
    std::vector<uint64_t> sums(t);
    auto start = std::chrono::steady_clock::now();
    for (unsigned k = 0; k < t; ++k)
        team.emplace_back([&, k] { sums[k] = run_share(kind, a, words, slots[k].data(), count, t, k); });
    for (std::thread& th : team)
        th.join();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t all = 0;
    for (uint64_t v : sums)
        all += v;
    if (all == 1)  // keeps the sums live
        std::printf(" ");
    return s;
}

std::vector<unsigned> parse_list(const char* s)
{
    std::vector<unsigned> v;
    for (const char* p = s; *p;) {
        v.push_back(static_cast<unsigned>(std::strtoul(p, nullptr, 10)));
        while (*p && *p != ',')
            ++p;
        if (*p == ',')
            ++p;
    }
    return v;
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned bits = 28;  // 2^28 words = 1 GiB
    size_t count = size_t(16) << 20;
    std::vector<unsigned> threads = {1, 2, 4, 8};
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string o = argv[i];
        if (o == "--mib") {
            unsigned long mib = std::strtoul(argv[i + 1], nullptr, 10);
            bits = 18;
            while ((size_t(4) << bits) < (mib << 20))
                ++bits;
        } else if (o == "--threads") {
            threads = parse_list(argv[i + 1]);
        } else if (o == "--ops") {
            count = std::strtoul(argv[i + 1], nullptr, 10) << 20;
        } else {
            std::fprintf(stderr, "usage: %s [--mib M] [--threads 1,2,4,8] [--ops MI]\n", argv[0]);
            return 2;
        }
    }
    size_t words = size_t(1) << bits;
    auto table = bench::touched_table<uint32_t>(words);
    uint32_t* a = table.get();
    for (size_t i = 0; i < words; ++i)
        a[i] = static_cast<uint32_t>(i * 2654435761u);
    unsigned most = 1;
    for (unsigned t : threads)
        most = t > most ? t : most;
    std::vector<std::vector<uint32_t>> slots;
    for (unsigned k = 0; k < most; ++k)
        slots.push_back(random_slots(count, bits, k + 1));
    std::printf("table %zu MiB, %zu Mi random operations a thread\n", (words * 4) >> 20, count >> 20);
    for (op kind : {op::read_hinted, op::read_plain, op::update_hinted, op::sequential}) {
        double one = 0;
        for (unsigned t : threads) {
            std::vector<double> runs;
            for (int r = 0; r < 3; ++r)
                runs.push_back(time_threads(kind, a, words, slots, count, t));
            double s = bench::median(runs);
            double ops = kind == op::sequential ? double(words) : double(count) * t;
            double aggregate = s * 1e9 / ops;
            if (one == 0)
                one = aggregate;
            std::printf("%-30s threads %2u: %6.2f ns an operation in all, %6.2f a thread, %4.2fx %u thread(s)\n",
                        op_names[static_cast<int>(kind)], t, aggregate, aggregate * t,
                        one / aggregate, threads.front());
        }
    }
    return 0;
}
