// Inverse transform, side by side in one run over the same successor table
// (each figure the best of three runs in a child process of its own): the
// straightforward walk, the interleaved walk on one worker and on the
// product's workers, the whole unbwt16 program (wall time and peak
// resident size), and libsais16's inverse when it is built in.
//
// bench_inverse UNBWT16_PROGRAM TEXT_UTF16 MIB [DATASET...] [--threads T]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "reference/reference.h"
#include "bwt16/rotation_order.h"
#include "bwt16/inverse_transform.h"
#include "bwt16/transform.h"
#include "datasets.h"
#include "unbwt16/walk.h"
#if BWT16_HAVE_LIBSAIS16
#include <libsais16.h>
#endif

using namespace bench;

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s UNBWT16_PROGRAM TEXT_UTF16 MIB [DATASET...] [--threads T]\n", argv[0]);
        return 2;
    }
    std::string program = argv[1], text = argv[2];
    size_t n = static_cast<size_t>(std::atof(argv[3]) * 1024 * 1024 / 2);
    uint32_t threads = 0;
    std::vector<std::string> names;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = static_cast<uint32_t>(std::atoi(argv[++i]));
        else
            names.push_back(argv[i]);
    }
    if (names.empty())
        names = {"random", "text"};

    std::printf("%-8s %10s %8s %9s %9s %9s %8s %9s %9s %10s %12s\n", "input", "symbols", "workers",
                "table_s", "simple_s", "walk1_s", "walkN_s", "1/N", "prog_s", "peak_B/sym",
                "prog/sais16");
    for (const auto& name : names) {
        symbols s = make_dataset(name, n, text);
        uint32_t m = static_cast<uint32_t>(s.size());
        symbols last(m);
        int32_t index = 0;
        if (bwt16::forward_transform(s, last, index) != bwt16::result::ok)
            std::abort();
        uint32_t row = static_cast<uint32_t>(index);

        bwt16::detail::walk_shape many = bwt16::detail::default_walk_shape(m);
        if (threads)
            many = {threads, 4096 * threads, many.block};
        bwt16::detail::walk_shape one{1, 4096, many.block};
        auto timed_walk = [&](const bwt16::detail::walk_shape& shape, bool interleaved, bool table_only) {
            return best_in_child([&] {
                std::vector<uint32_t> T(m);
                std::vector<unsigned char> scratch(bwt16::detail::walk_scratch_bytes(m, shape));
                symbols out(m);
                double t = now();
                bwt16::detail::successor_table(last.data(), m, T.data(), scratch.data(), shape);
                if (table_only)
                    return now() - t;
                double walk = now();
                if (interleaved)
                    bwt16::detail::walk_interleaved(last.data(), m, row, T.data(), scratch.data(), out.data(), shape);
                else
                    bwt16::reference::walk_simple(last.data(), m, row, T.data(), out.data());
                double end = now();
                if (out != s)
                    std::abort();
                return end - walk;
            }, 900, 3);
        };
        measure table = timed_walk(many, false, true);
        measure simple = timed_walk(one, false, false);
        measure walk1 = timed_walk(one, true, false);
        measure walkN = timed_walk(many, true, false);

        char path[] = "/tmp/unbwt16-bench-XXXXXX";
        int fd = mkstemp(path);
        close(fd);
        {
            std::ofstream f(path, std::ios::binary);
            f.write(reinterpret_cast<const char*>(last.data()), static_cast<std::streamsize>(m * 2));
            unsigned char trailer[4];
            for (int i = 0; i < 4; ++i)
                trailer[i] = static_cast<unsigned char>(static_cast<uint32_t>(index) >> (8 * i));
            f.write(reinterpret_cast<const char*>(trailer), 4);
        }
        std::string out = std::string(path) + ".back";
        measure prog = run_program(program, {path, out}, 900, 3);
        std::remove(path);
        std::remove(out.c_str());

        std::string sais_text = "n/a";
#if BWT16_HAVE_LIBSAIS16
        {
            // Its own BWT of the same symbols, then its inverse, timed alone.
            symbols U(m);
            std::vector<int32_t> A(m);
            int32_t primary = libsais16_bwt(s.data(), U.data(), A.data(), static_cast<int32_t>(m), 0, nullptr);
            measure sais = best_in_child([&] {
                symbols back(m);
                std::vector<int32_t> work(m + 1);
                double t = now();
                if (libsais16_unbwt(U.data(), back.data(), work.data(), static_cast<int32_t>(m), nullptr, primary) < 0)
                    std::abort();
                return now() - t;
            }, 900, 3);
            char text_ratio[32];
            std::snprintf(text_ratio, sizeof text_ratio, "%.2f", prog.seconds / sais.seconds);
            sais_text = sais.finished ? text_ratio : "n/a";
        }
#endif
        bool ok = table.finished && simple.finished && walk1.finished && walkN.finished && prog.finished;
        std::printf("%-8s %10u %8u %9.3f %9.3f %9.3f %8.3f %9.2f %9.3f %10.2f %12s%s\n", name.c_str(), m,
                    many.threads, table.seconds, simple.seconds, walk1.seconds, walkN.seconds,
                    walk1.seconds / walkN.seconds, prog.seconds, prog.peak_mib * 1048576.0 / m,
                    sais_text.c_str(), ok ? "" : "  (failed)");
        std::fflush(stdout);
    }
    return 0;
}
