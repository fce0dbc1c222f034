// Forward transform, side by side in one run (each figure the best of three
// runs, the quicksort's a single one): the fast path, the quicksort
// path that defines the order, the whole bwt16 program (wall time and peak
// resident size), and libdivsufsort's suffix array of the same 2n bytes
// when it is installed.
//
// bench_forward BWT16_PROGRAM TEXT_UTF16 MIB [DATASET...] [--quicksort-timeout S]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bwt16/forward.h"
#include "datasets.h"
#if BWT16_HAVE_DIVSUFSORT
#include <divsufsort.h>
#endif

using namespace bench;

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BWT16_PROGRAM TEXT_UTF16 MIB [DATASET...] [--quicksort-timeout S]\n", argv[0]);
        return 2;
    }
    std::string program = argv[1], text = argv[2];
    size_t n = static_cast<size_t>(std::atof(argv[3]) * 1024 * 1024 / 2);
    double quick_timeout = 60;
    std::vector<std::string> names;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quicksort-timeout") == 0 && i + 1 < argc)
            quick_timeout = std::atof(argv[++i]);
        else
            names.push_back(argv[i]);
    }
    if (names.empty())
        names = {"zeros", "pair", "near_periodic", "random", "text", "audio"};

    std::printf("%-14s %10s %9s %9s %9s %10s %11s %9s %11s\n", "input", "symbols", "fast_s",
                "prog_s", "peak_MiB", "peak_B/sym", "quick_s", "quick/fast", "dss/fast");
    for (const auto& name : names) {
        symbols s = make_dataset(name, n, text);
        uint32_t m = static_cast<uint32_t>(s.size());

        measure fast = best_in_child([&] {
            std::vector<uint32_t> P(m);
            double t = now();
            bwt16::rotation_order_rotated(s.data(), m, P.data());  // the order bwt16 uses
            return now() - t;
        }, 600, 3);

        char path[] = "/tmp/bwt16-bench-XXXXXX";
        int fd = mkstemp(path);
        close(fd);
        {
            std::ofstream f(path, std::ios::binary);
            f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * 2));
        }
        std::string out = std::string(path) + ".bwt";
        measure prog = run_program(program, {path, out}, 600, 3);
        std::remove(path);
        std::remove(out.c_str());

        measure quick = in_child([&] {
            std::vector<uint32_t> P(m);
            double t = now();
            bwt16::rotation_order_quicksort(s.data(), m, P.data());
            return now() - t;
        }, quick_timeout);

        char quick_text[32], ratio_text[32], dss_text[32] = "n/a";
        if (quick.finished) {
            std::snprintf(quick_text, sizeof quick_text, "%.3f", quick.seconds);
            std::snprintf(ratio_text, sizeof ratio_text, "%.1f", quick.seconds / fast.seconds);
        } else {
            std::snprintf(quick_text, sizeof quick_text, ">%.0f", quick_timeout);
            std::snprintf(ratio_text, sizeof ratio_text, ">%.0f", quick_timeout / fast.seconds);
        }
#if BWT16_HAVE_DIVSUFSORT
        measure dss = best_in_child([&] {
            // Big-endian bytes, so that byte order is symbol order.
            std::vector<unsigned char> b(2 * s.size());
            for (size_t i = 0; i < s.size(); ++i) {
                b[2 * i] = static_cast<unsigned char>(s[i] >> 8);
                b[2 * i + 1] = static_cast<unsigned char>(s[i]);
            }
            std::vector<saidx_t> sa(b.size());
            double t = now();
            divsufsort(b.data(), sa.data(), static_cast<saidx_t>(b.size()));
            return now() - t;
        }, 600, 3);
        std::snprintf(dss_text, sizeof dss_text, "%.2f", dss.seconds / fast.seconds);
#endif
        std::printf("%-14s %10u %9.3f %9.3f %9.1f %10.2f %11s %9s %11s\n", name.c_str(), m,
                    fast.seconds, prog.seconds, prog.peak_mib, prog.peak_mib * 1048576.0 / m,
                    quick_text, ratio_text, dss_text);
        std::fflush(stdout);
    }
    return 0;
}
