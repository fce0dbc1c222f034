// Time a symbol from 1 MiB to the format's limit, for both programs, on
// mixed real data (speech-like audio, UTF-16 text, executables), with
// libsais16 side by side where it is built in. An optional, long run: at
// the limit the forward program alone holds about 6.4 GiB.
//
// bench_scale BWT16_PROGRAM UNBWT16_PROGRAM TEXT_UTF16 [MIB...]

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bwt16/result.h"
#include "datasets.h"
#if BWT16_HAVE_LIBSAIS16
#include <libsais16.h>
#endif

using namespace bench;

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BWT16_PROGRAM UNBWT16_PROGRAM TEXT_UTF16 [MIB...]\n", argv[0]);
        return 2;
    }
    std::string forward = argv[1], inverse = argv[2], text = argv[3];
    std::vector<double> sizes;
    for (int i = 4; i < argc; ++i)
        sizes.push_back(std::atof(argv[i]));
    if (sizes.empty())
        sizes = {1, 16, 32, 128, 512, 2048};

    std::printf("%10s %12s %10s %10s %11s %11s %11s %11s\n", "MiB", "symbols", "fwd_ns", "inv_ns",
                "fwd_B/sym", "inv_B/sym", "sais16_fwd", "sais16_inv");
    for (double mib : sizes) {
        // A symbol is two bytes, so 1 MiB gives 524288 symbols and 2048 MiB would give 2^30; the
        // cap holds n to the format's limit, and the table prints the n really used beside the MiB
        // asked for.
        size_t n = std::min<size_t>(static_cast<size_t>(mib * 1024 * 1024 / 2), bwt16::max_symbols);
        std::string dir = "/tmp";
        std::string plain = dir + "/bwt16-scale.plain", t = dir + "/bwt16-scale.bwt", back = dir + "/bwt16-scale.back";
        {
            // The block frees the symbols and closes the file before a program starts: the program
            // must find the whole text on disk, and a child forked from a large process would
            // carry that size into its own peak.
            symbols s = make_dataset("mixed", n, text);
            std::ofstream f(plain, std::ios::binary);
            f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(n * 2));
        }
        // 128 MiB is exactly 2^26 symbols and still gets three runs, of which the best counts;
        // larger sizes get one.
        int runs = n > (size_t{1} << 26) ? 1 : 3;
        measure f = run_program(forward, {plain, t}, 3600, runs);
        measure b = run_program(inverse, {t, back}, 3600, runs);
        std::string sais_f = "n/a", sais_b = "n/a";
#if BWT16_HAVE_LIBSAIS16
        // Input and tables are made inside the child and before the clock: the vectors' zero fill
        // touches their pages, so the time holds no first faults, and the memory goes with the
        // child.
        measure sf = in_child([&] {
            symbols s = make_dataset("mixed", n, text);
            symbols U(n);
            std::vector<int32_t> A(n);
            double start = now();
            if (libsais16_bwt(s.data(), U.data(), A.data(), static_cast<int32_t>(n), 0, nullptr) < 0)
                std::abort();
            return now() - start;
        }, 3600);
        // The transform to invert is made untimed in the same child. The inverse then writes over
        // s, and its table needs n + 1 entries where the forward's needs n.
        measure sb = in_child([&] {
            symbols s = make_dataset("mixed", n, text);
            symbols U(n);
            std::vector<int32_t> A(n + 1);
            int32_t primary = libsais16_bwt(s.data(), U.data(), A.data(), static_cast<int32_t>(n), 0, nullptr);
            double start = now();
            if (libsais16_unbwt(U.data(), s.data(), A.data(), static_cast<int32_t>(n), nullptr, primary) < 0)
                std::abort();
            return now() - start;
        }, 3600);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", sf.seconds * 1e9 / static_cast<double>(n));
        sais_f = sf.finished ? buf : "n/a";
        std::snprintf(buf, sizeof buf, "%.1f", sb.seconds * 1e9 / static_cast<double>(n));
        sais_b = sb.finished ? buf : "n/a";
#endif
        bool same = false;
        {
            std::ifstream x(plain, std::ios::binary), y(back, std::ios::binary);
            // The four-iterator form also calls files of different lengths unequal, and reading
            // through streams keeps neither in memory whole.
            same = std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                              std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
        }
        // Times become nanoseconds a symbol and peaks bytes a symbol: 3 MiB for 524288 symbols
        // prints 6.00. A bad round trip only marks its row; the next size still runs.
        std::printf("%10.0f %12zu %10.1f %10.1f %11.2f %11.2f %11s %11s%s\n", mib, n,
                    f.seconds * 1e9 / static_cast<double>(n), b.seconds * 1e9 / static_cast<double>(n),
                    f.peak_mib * 1048576.0 / static_cast<double>(n),
                    b.peak_mib * 1048576.0 / static_cast<double>(n), sais_f.c_str(), sais_b.c_str(),
                    f.finished && b.finished && same ? "" : "  (failed or not the same)");
        std::fflush(stdout);
        std::remove(plain.c_str());
        std::remove(t.c_str());
        std::remove(back.c_str());
    }
    return 0;
}
