// The forward transform against libsais16's BWT on the same symbols, in one
// process, runs alternating (A B B A ...) so that a disturbance on the
// shared machine hits both. Both get their tables the same way: 2 MiB
// aligned and advised for huge pages (the product's table_memory), touched
// once before the clock starts. Pin the process to one core with taskset.
//
// bench_race TEXT_UTF16 MIB [--runs R] [DATASET...]
//
// MIB may be "limit": the format's largest input, 2^30 - 1 symbols.
//
// Prints, per input, the median seconds of each, the ratio of the medians
// and the median of the per-round ratios. Built with BWT16_PHASE_TIMES (the
// bench_race_phases target) it also prints bwt16's phases, the median ns a
// symbol of each.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "symbolfile/tables.h"
#include "bwt16/phase_times.h"
#include "bwt16/transform.h"
#include "datasets.h"
#if BWT16_HAVE_LIBSAIS16
#include <libsais16.h>
#endif

using namespace bench;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

template <class T>
bwt16::detail::table<T> touched_table(size_t count)
{
    bwt16::detail::table<T> t = bwt16::detail::alloc_table<T>(count);
    if (!t) {
        std::fprintf(stderr, "table of %zu bytes refused\n", count * sizeof(T));
        std::exit(1);
    }
    std::memset(t.get(), 0, count * sizeof(T));
    return t;
}

// One run of the product's in-place forward; returns its seconds.
double run_bwt16(const symbols& s, std::vector<double>* phases)
{
    size_t n = s.size();
    auto S = touched_table<uint16_t>(n);
    auto work = touched_table<uint32_t>(bwt16::forward_work_size(n));
    std::copy(s.begin(), s.end(), S.get());
#ifdef BWT16_PHASE_TIMES
    std::fill(bwt16::detail::phase_seconds, bwt16::detail::phase_seconds + bwt16::detail::phase_count, 0.0);
#endif
    int32_t index;
    double t = now();
    if (bwt16::forward_transform(std::span<uint16_t>(S.get(), n),
                                 std::span<uint32_t>(work.get(), bwt16::forward_work_size(n)),
                                 index) != bwt16::result::ok)
        std::abort();
    t = now() - t;
#ifdef BWT16_PHASE_TIMES
    for (int p = 0; p < bwt16::detail::phase_count; ++p)
        phases[p].push_back(bwt16::detail::phase_seconds[p]);
#else
    (void)phases;
#endif
    return t;
}

#if BWT16_HAVE_LIBSAIS16
double run_sais16(const symbols& s)
{
    size_t n = s.size();
    auto T = touched_table<uint16_t>(n);
    auto U = touched_table<uint16_t>(n);
    auto A = touched_table<int32_t>(n);
    std::copy(s.begin(), s.end(), T.get());
    double t = now();
    if (libsais16_bwt(T.get(), U.get(), A.get(), static_cast<int32_t>(n), 0, nullptr) < 0)
        std::abort();
    return now() - t;
}
#endif

void race(const std::string& name, const symbols& s, int runs)
{
    std::vector<double> ours, peer, ratios, phases[bwt16::detail::phase_count];
    for (int r = 0; r < runs; ++r) {
        double a = 0, b = 0;
#if BWT16_HAVE_LIBSAIS16
        if (r % 2) {
            b = run_sais16(s);
            a = run_bwt16(s, phases);
        } else {
            a = run_bwt16(s, phases);
            b = run_sais16(s);
        }
        peer.push_back(b);
        ratios.push_back(a / b);
#else
        a = run_bwt16(s, phases);
#endif
        ours.push_back(a);
    }
    double n = static_cast<double>(s.size());
    double ma = median(ours);
    if (peer.empty()) {
        std::printf("%-10s %6.0f MiB  bwt16 %8.3f s  %6.1f ns/sym  (no libsais16)\n", name.c_str(),
                    n * 2 / 1048576, ma, ma * 1e9 / n);
    } else {
        double mb = median(peer);
        std::printf("%-10s %6.0f MiB  bwt16 %8.3f s  libsais16 %8.3f s  %6.1f / %6.1f ns/sym  "
                    "ratio %5.2f  (per-round median %5.2f, min %5.2f, max %5.2f)\n",
                    name.c_str(), n * 2 / 1048576, ma, mb, ma * 1e9 / n, mb * 1e9 / n, ma / mb,
                    median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()));
    }
#ifdef BWT16_PHASE_TIMES
    double total = 0;
    std::printf("  phases, ns/sym:");
    for (int p = 0; p < bwt16::detail::phase_count; ++p) {
        double v = median(phases[p]) * 1e9 / n;
        total += v;
        std::printf(" %s %.1f", bwt16::detail::phase_names[p], v);
    }
    std::printf("  (sum %.1f)\n", total);
#endif
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TEXT_UTF16 MIB [--runs R] [DATASET...]\n", argv[0]);
        return 2;
    }
    std::string text = argv[1];
    size_t n = std::strcmp(argv[2], "limit") == 0
                   ? size_t{bwt16::max_symbols}
                   : static_cast<size_t>(std::atof(argv[2]) * 1024 * 1024 / 2);
    int runs = 5;
    std::vector<std::string> names;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            names.push_back(argv[i]);
    }
    if (names.empty())
        names = {"text", "audio", "random", "mixed"};
    for (const auto& name : names)
        race(name, make_dataset(name, n, text), runs);
    return 0;
}
