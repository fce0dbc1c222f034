// Forward transform, side by side in one run (each figure the best of three
// runs in a child process of its own): the in-place API the program uses,
// the whole bwt16 program (wall time and peak resident size), and the
// peers when they are built in: libsais16's BWT of the same n symbols
// (single thread) and libdivsufsort's suffix array of the same 2n bytes.
// The quicksort that defines the order runs once, when given a timeout.
//
// bench_forward BWT16_PROGRAM TEXT_UTF16 MIB [DATASET...] [--quicksort-timeout S]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "reference/reference.h"
#include "bwt16/rotation_order.h"
#include "bwt16/transform.h"
#include "datasets.h"
#if BWT16_HAVE_DIVSUFSORT
#include <divsufsort.h>
#endif
#if BWT16_HAVE_LIBSAIS16
#include <libsais16.h>
#endif

using namespace bench;

namespace {

// Divides our time by the peer's, so a value above 1 means ours was slower: 3.0 s against 2.0 s
// gives "1.50". The quotient is floating point and is formed before the peer's flag is looked at,
// and the text is dropped for "n/a" when the peer did not finish.
std::string ratio(const measure& peer, const measure& ours)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ours.seconds / peer.seconds);
    return peer.finished ? text : "n/a";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BWT16_PROGRAM TEXT_UTF16 MIB [DATASET...] [--quicksort-timeout S]\n", argv[0]);
        return 2;
    }
    std::string program = argv[1], text = argv[2];
    // MIB counts bytes and a symbol takes two, so 1 gives 524288 symbols; fractions work too, 0.5
    // giving 262144.
    size_t n = static_cast<size_t>(std::atof(argv[3]) * 1024 * 1024 / 2);
    // Zero leaves the quicksort out, and its two columns then show "-".
    double quick_timeout = 0;
    std::vector<std::string> names;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quicksort-timeout") == 0 && i + 1 < argc)
            quick_timeout = std::atof(argv[++i]);
        else
            names.push_back(argv[i]);
    }
    if (names.empty())
        names = {"zeros", "pair", "near_periodic", "random", "text", "audio"};

    std::printf("%-14s %10s %9s %9s %10s %11s %9s %12s %11s\n", "input", "symbols", "fast_s",
                "prog_s", "peak_B/sym", "quick_s", "quick/fast", "fast/sais16", "fast/dss");
    for (const auto& name : names) {
        symbols s = make_dataset(name, n, text);
        // Taken from the data itself rather than from n, since the per-symbol figures divide by
        // it.
        uint32_t m = static_cast<uint32_t>(s.size());

        // The transform overwrites its input, so each run sorts a copy of its own. Copying and the
        // zero-filling of P come before the clock starts, and a failed transform aborts instead of
        // returning a time.
        measure fast = best_in_child([&] {
            symbols work = s;
            std::vector<uint32_t> P(bwt16::forward_work_size(m));
            int32_t index;
            double t = now();
            if (bwt16::forward_transform(std::span<uint16_t>(work), std::span<uint32_t>(P), index) !=
                bwt16::result::ok)
                std::abort();
            return now() - t;
        }, 900, 3);

        // A writable array, because mkstemp replaces the X's in place. It also creates the file,
        // so the descriptor can be closed at once and the file reopened by name.
        char path[] = "/tmp/bwt16-bench-XXXXXX";
        int fd = mkstemp(path);
        close(fd);
        {
            // The inner scope closes the stream, which flushes the last bytes to disk before the
            // program reads the file.
            std::ofstream f(path, std::ios::binary);
            f.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size() * 2));
        }
        std::string out = std::string(path) + ".bwt";
        measure prog = run_program(program, {path, out}, 900, 3);
        std::remove(path);
        std::remove(out.c_str());

        char quick_text[32] = "-", quick_ratio[32] = "-";
        if (quick_timeout > 0) {
            measure quick = in_child([&] {
                std::vector<uint32_t> P(m);
                double t = now();
                bwt16::reference::rotation_order_quicksort(s.data(), m, P.data());
                return now() - t;
            }, quick_timeout);
            if (quick.finished) {
                std::snprintf(quick_text, sizeof quick_text, "%.3f", quick.seconds);
                std::snprintf(quick_ratio, sizeof quick_ratio, "%.1f", quick.seconds / fast.seconds);
            } else {
                // An unfinished run gives only a lower bound: a timeout of 60 s against a fast
                // time of 2 s prints ">60" and ">30".
                std::snprintf(quick_text, sizeof quick_text, ">%.0f", quick_timeout);
                std::snprintf(quick_ratio, sizeof quick_ratio, ">%.0f", quick_timeout / fast.seconds);
            }
        }
        std::string sais_text = "n/a", dss_text = "n/a";
#if BWT16_HAVE_LIBSAIS16
        measure sais = best_in_child([&] {
            std::vector<uint16_t> U(m);
            std::vector<int32_t> A(m);
            double t = now();
            // A negative return is an error; otherwise it is the primary index, not needed here.
            // The output goes to U, so s stays intact and needs no copy.
            if (libsais16_bwt(s.data(), U.data(), A.data(), static_cast<int32_t>(m), 0, nullptr) < 0)
                std::abort();
            return now() - t;
        }, 900, 3);
        sais_text = ratio(sais, fast);
#endif
#if BWT16_HAVE_DIVSUFSORT
        measure dss = best_in_child([&] {
            // Big-endian bytes, so that byte order is symbol order.
            std::vector<unsigned char> b(2 * s.size());
            // For example, 0x0102 sorts before 0x0201, but stored low byte first they would
            // compare as 02 01 and 01 02, the other way round.
            for (size_t i = 0; i < s.size(); ++i) {
                b[2 * i] = static_cast<unsigned char>(s[i] >> 8);
                b[2 * i + 1] = static_cast<unsigned char>(s[i]);
            }
            std::vector<saidx_t> sa(b.size());
            double t = now();
            divsufsort(b.data(), sa.data(), static_cast<saidx_t>(b.size()));
            return now() - t;
        }, 900, 3);
        dss_text = ratio(dss, fast);
#endif
        // Peak MiB becomes bytes a symbol: 6 MiB over 1048576 symbols prints 6.00.
        std::printf("%-14s %10u %9.3f %9.3f %10.2f %11s %9s %12s %11s%s\n", name.c_str(), m,
                    fast.seconds, prog.seconds, prog.peak_mib * 1048576.0 / m, quick_text,
                    quick_ratio, sais_text.c_str(), dss_text.c_str(),
                    fast.finished && prog.finished ? "" : "  (failed)");
        std::fflush(stdout);
    }
    return 0;
}
