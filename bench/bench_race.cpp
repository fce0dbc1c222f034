// The forward transform against libsais16's BWT on the same symbols, in one
// process, runs alternating (A B B A ...) so that a disturbance on the
// shared machine hits both. Both get their tables the same way: 2 MiB
// aligned and advised for huge pages (the product's table_memory), touched
// once before the clock starts. Pin the process to one core with taskset.
//
// bench_race TEXT_UTF16 MIB [--runs R] [--threads K,K,...] [DATASET...]
//
// MIB may be "limit": the format's largest input, 2^30 - 1 symbols.
//
// Prints, per input, the least share of any table's bytes on huge pages
// for each side (as run, from /proc/self/smaps: a side whose tables did not
// get them ran on other memory), the median seconds of each, the ratio of
// the medians and the median of the per-round ratios. Built with BWT16_PHASE_TIMES (the
// bench_race_phases target) it also prints bwt16's phases, the median ns a
// symbol of each. With --threads the forward runs under each of those
// caps in every round (their order turning from round to round), and each
// count's time is also given against the first count's, per round; pin
// the process to that many cores.
//
// Built as bench_race_omp, the peer is libsais16's OpenMP BWT on
// --peer-threads K threads (default: the cores the process may run on),
// so that both sides use the same cores.

#include <algorithm>
#include <cstdint>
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
#include "timing.h"
#if BWT16_HAVE_LIBSAIS16
#include <libsais16.h>
#include <sched.h>
#else
#define BWT16_HAVE_LIBSAIS16 0
#endif

using namespace bench;

namespace {

// The least share of its bytes on huge pages (AnonHugePages in
// /proc/self/smaps) of any table of the side, over its runs so far: a
// table left on 4 KiB pages (fragmented memory, a region the system would
// not give huge pages) makes its side's time no figure of the sort.
double huge_least[2] = {1, 1};

// The share of table t's `bytes` bytes on huge pages, from the smaps
// mapping that starts at t; 1 below 2 MiB (never asked) or where smaps
// cannot be read.
double huge_share(const void* t, size_t bytes)
{
    if (bytes < (size_t{2} << 20))
        return 1;
    std::FILE* f = std::fopen("/proc/self/smaps", "r");
    if (!f)
        return 1;
    char line[512];
    bool in = false;
    double share = 1;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long lo = 0, hi = 0, kb = 0;
        if (std::sscanf(line, "%lx-%lx ", &lo, &hi) == 2)  // a mapping's first line
            in = lo == reinterpret_cast<uintptr_t>(t);
        else if (in && std::sscanf(line, "AnonHugePages: %lu kB", &kb) == 1)
            share = std::min(1.0, static_cast<double>(kb) * 1024 / static_cast<double>(bytes & ~((size_t{2} << 20) - 1)));
    }
    std::fclose(f);
    return share;
}

void note_huge(int side, const void* t, size_t bytes)
{
    huge_least[side] = std::min(huge_least[side], huge_share(t, bytes));
}

// One run of the product's in-place forward under a thread cap; returns
// its seconds.
double run_bwt16(const symbols& s, unsigned threads, std::vector<double>* phases)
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
                                 index, bwt16::options{threads}) != bwt16::result::ok)
        std::abort();
    t = now() - t;
    note_huge(0, S.get(), n * 2);
    note_huge(0, work.get(), bwt16::forward_work_size(n) * 4);
#ifdef BWT16_PHASE_TIMES
    for (int p = 0; p < bwt16::detail::phase_count; ++p)
        phases[p].push_back(bwt16::detail::phase_seconds[p]);
#else
    (void)phases;
#endif
    return t;
}

#if BWT16_HAVE_LIBSAIS16
#if BWT16_PEER_OMP
int peer_threads = 0;

const char* peer_name()
{
    static char name[32];
    std::snprintf(name, sizeof name, "libsais16 omp %d", peer_threads);
    return name;
}
#else
const char* peer_name()
{
    return "libsais16";
}
#endif

double run_sais16(const symbols& s)
{
    size_t n = s.size();
    auto T = touched_table<uint16_t>(n);
    auto U = touched_table<uint16_t>(n);
    auto A = touched_table<int32_t>(n);
    std::copy(s.begin(), s.end(), T.get());
    double t = now();
#if BWT16_PEER_OMP
    if (libsais16_bwt_omp(T.get(), U.get(), A.get(), static_cast<int32_t>(n), 0, nullptr, peer_threads) < 0)
        std::abort();
#else
    if (libsais16_bwt(T.get(), U.get(), A.get(), static_cast<int32_t>(n), 0, nullptr) < 0)
        std::abort();
#endif
    t = now() - t;
    note_huge(1, T.get(), n * 2);
    note_huge(1, U.get(), n * 2);
    note_huge(1, A.get(), n * 4);
    return t;
}
#endif

// One figure: the median of its runs and, for each round, its time.
struct timed {
    std::vector<double> seconds, phases[bwt16::detail::phase_count];
};

void print_phases([[maybe_unused]] const timed& t, [[maybe_unused]] double n)
{
#ifdef BWT16_PHASE_TIMES
    double total = 0;
    std::printf("  phases, ns/sym:");
    for (int p = 0; p < bwt16::detail::phase_count; ++p) {
        double v = median(t.phases[p]) * 1e9 / n;
        total += v;
        std::printf(" %s %.1f", bwt16::detail::phase_names[p], v);
    }
    std::printf("  (sum %.1f)\n", total);
#endif
}

std::vector<double> ratios_of(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> r;
    for (size_t i = 0; i < a.size(); ++i)
        r.push_back(a[i] / b[i]);
    return r;
}

void race(const std::string& name, const symbols& s, int runs, const std::vector<unsigned>& caps)
{
    // Slot c < caps.size() is bwt16 under caps[c]; the last, libsais16.
    size_t slots = caps.size() + (BWT16_HAVE_LIBSAIS16 ? 1 : 0);
    std::vector<timed> t(slots);
    for (int r = 0; r < runs; ++r)
        for (size_t k = 0; k < slots; ++k) {
            size_t c = (k + static_cast<size_t>(r)) % slots;
            if (r % 2)
                c = slots - 1 - c;
#if BWT16_HAVE_LIBSAIS16
            if (c == caps.size()) {
                t[c].seconds.push_back(run_sais16(s));
                continue;
            }
#endif
            std::vector<double> phases[bwt16::detail::phase_count];
            t[c].seconds.push_back(run_bwt16(s, caps[c], phases));
            for (int p = 0; p < bwt16::detail::phase_count; ++p)
                t[c].phases[p].insert(t[c].phases[p].end(), phases[p].begin(), phases[p].end());
        }
    double n = static_cast<double>(s.size());
    std::printf("%-10s huge pages, least share of a table: bwt16 %.0f%%", name.c_str(), huge_least[0] * 100);
    if (slots > caps.size())
        std::printf(", %s %.0f%%", peer_name(), huge_least[1] * 100);
    std::printf("\n");
    huge_least[0] = huge_least[1] = 1;
    for (size_t c = 0; c < caps.size(); ++c) {
        double ma = median(t[c].seconds);
        std::printf("%-10s %6.0f MiB  bwt16 (threads %u) %8.3f s  %6.1f ns/sym", name.c_str(),
                    n * 2 / 1048576, caps[c], ma, ma * 1e9 / n);
        if (c > 0) {
            std::vector<double> rr = ratios_of(t[c].seconds, t[0].seconds);
            std::printf("  vs threads %u: %5.2f (per-round median %5.2f, min %5.2f, max %5.2f)", caps[0],
                        ma / median(t[0].seconds), median(rr), *std::min_element(rr.begin(), rr.end()),
                        *std::max_element(rr.begin(), rr.end()));
        }
        if (slots > caps.size()) {
            std::vector<double> rr = ratios_of(t[c].seconds, t.back().seconds);
            std::printf("  vs %s %8.3f s: ratio %5.2f (per-round median %5.2f, min %5.2f, max %5.2f)",
                        peer_name(), median(t.back().seconds), ma / median(t.back().seconds), median(rr),
                        *std::min_element(rr.begin(), rr.end()), *std::max_element(rr.begin(), rr.end()));
        }
        std::printf("\n");
        print_phases(t[c], n);
    }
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
    std::vector<unsigned> caps;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            for (char* p = argv[++i]; *p;) {
                caps.push_back(static_cast<unsigned>(std::strtoul(p, &p, 10)));
                if (*p == ',')
                    ++p;
                else
                    break;
            }
#if BWT16_PEER_OMP
        else if (std::strcmp(argv[i], "--peer-threads") == 0 && i + 1 < argc)
            peer_threads = std::max(1, std::atoi(argv[++i]));
#endif
        else
            names.push_back(argv[i]);
    }
#if BWT16_PEER_OMP
    if (peer_threads == 0) {
        cpu_set_t set;
        peer_threads = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    }
#endif
    if (names.empty())
        names = {"text", "audio", "random", "mixed"};
    for (const auto& name : names)
        race(name, make_dataset(name, n, text), runs, caps.empty() ? std::vector<unsigned>{0} : caps);
    return 0;
}
