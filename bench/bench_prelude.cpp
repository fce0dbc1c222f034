// The forward's first pass alone (the symbol counts, the least rotation and
// the rotation to it), finer than the phase timers: each step timed on its
// own, many times, on the same huge-page tables as the forward's.
//
// bench_prelude TEXT_UTF16 MIB [--runs R] [--threads K] [DATASET...]
//
// Per input, the median ns a symbol of: the counting pass with its block
// minima (count_symbols_with_mins, or on K threads team_count_with_mins),
// the least rotation's search given the least symbol and those minima, and
// the whole first pass (rotate_to_least: counts, search, period and
// rotation), with what the whole leaves beyond the first two (the period
// and the rotation). The least rotation found and the period are printed
// too, to check two builds against each other. Pin to one core with taskset
// (to K cores with --threads K).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bwt16/rotation_order.h"
#include "bwt16/suffix_sort.h"
#include "bwt16/team_passes.h"
#include "datasets.h"
#include "timing.h"
#include "symbolfile/tables.h"

using namespace bench;

namespace {

void run_one(const std::string& name, const symbols& data, int runs, uint32_t threads)
{
    using namespace bwt16::detail;
    uint32_t n = static_cast<uint32_t>(data.size());
    auto S = touched_table<uint16_t>(n);
    auto P = touched_table<uint32_t>(n);
    auto buckets = touched_table<uint32_t>(suffix_buckets);
    forward_plan plan;
    plan.threads = threads;
    std::vector<double> count_t, least_t, whole_t;
    least_rotation_result least{};
    least_rotated whole{};
    for (int r = 0; r < runs; ++r) {
        std::memcpy(S.get(), data.data(), 2 * size_t{n});
        double t = now();
        // What the first pass runs: the count that keeps each block's
        // least symbol for the search, on the team where it takes one.
        uint16_t* mins = reinterpret_cast<uint16_t*>(P.get());
        if (threads <= 1 || !team_count_with_mins(S.get(), n, buckets.get(), mins, plan))
            count_symbols_with_mins(S.get(), n, buckets.get(), mins);
        count_t.push_back(now() - t);
        uint16_t c = 0;
        while (buckets[c] == 0)
            ++c;
        t = now();
        least = least_rotation(S.get(), n, c, mins);
        least_t.push_back(now() - t);
        std::memcpy(S.get(), data.data(), 2 * size_t{n});
        t = now();
        whole = rotate_to_least(S.get(), n, P.get(), buckets.get(), plan);
        whole_t.push_back(now() - t);
    }
    double ns = 1e9 / n, c = median(count_t) * ns, l = median(least_t) * ns, w = median(whole_t) * ns;
    std::printf("%-14s %8.2f MiB  count %5.2f  least %5.2f  whole %5.2f  rest %5.2f ns/sym"
                "  (least at %u shift %u period %u)\n",
                name.c_str(), 2.0 * n / (1 << 20), c, l, w, w - c - l, least.start, whole.shift,
                whole.period);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TEXT_UTF16 MIB [--runs R] [--threads K] [DATASET...]\n", argv[0]);
        return 2;
    }
    std::string text = argv[1];
    size_t n = static_cast<size_t>(std::atof(argv[2]) * 1024 * 1024 / 2);
    int runs = 15;
    uint32_t threads = 1;
    std::vector<std::string> names;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = static_cast<uint32_t>(std::max(1, std::atoi(argv[++i])));
        else
            names.push_back(argv[i]);
    }
    if (names.empty())
        names = {"mixed", "audio", "text", "random"};
    for (const std::string& name : names)
        run_one(name, make_dataset(name, n, text), runs, threads);
    return 0;
}
