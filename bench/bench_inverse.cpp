// Inverse transform, side by side in one run: the straightforward walk and
// the interleaved walk over the same successor table, and the whole unbwt16
// program (wall time and peak resident size). Each figure is the best of
// three runs.
//
// bench_inverse UNBWT16_PROGRAM TEXT_UTF16 MIB [DATASET...]

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bwt16/forward.h"
#include "datasets.h"
#include "unbwt16/inverse.h"

using namespace bench;

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s UNBWT16_PROGRAM TEXT_UTF16 MIB [DATASET...]\n", argv[0]);
        return 2;
    }
    std::string program = argv[1], text = argv[2];
    size_t n = static_cast<size_t>(std::atof(argv[3]) * 1024 * 1024 / 2);
    std::vector<std::string> names(argv + 4, argv + argc);
    if (names.empty())
        names = {"random", "text"};

    std::printf("%-8s %10s %9s %9s %9s %9s %9s %10s\n", "input", "symbols", "table_s", "simple_s",
                "interl_s", "speedup", "prog_s", "peak_B/sym");
    for (const auto& name : names) {
        symbols s = make_dataset(name, n, text);
        uint32_t m = static_cast<uint32_t>(s.size());
        symbols last(m);
        uint32_t index;
        {
            std::vector<uint32_t> P(m);
            index = static_cast<uint32_t>(bwt16::rotation_order(s.data(), m, P.data()));
            for (uint32_t k = 0; k < m; ++k)
                last[k] = bwt16::preceding_symbol(s.data(), m, P[k]);
        }

        double table_s = 0;
        measure simple = best_in_child([&] {
            std::vector<uint32_t> T(m);
            symbols out(m);
            double t = now();
            bwt16::successor_table(last.data(), m, T.data(), scratch.data(), shape);
            double walk = now();
            bwt16::walk_simple(last.data(), m, index, T.data(), out.data());
            double end = now();
            if (out != s)
                std::abort();
            (void)t;
            return end - walk;
        }, 600, 3);
        measure interleaved = best_in_child([&] {
            std::vector<uint32_t> T(m);
            symbols out(m);
            std::vector<uint16_t> scratch(bwt16::walk_scratch_size(m));
            bwt16::successor_table(last.data(), m, T.data(), scratch.data(), shape);
            double walk = now();
            bwt16::walk_interleaved(last.data(), m, index, T.data(), scratch.data(), out.data());
            double end = now();
            if (out != s)
                std::abort();
            return end - walk;
        }, 600, 3);
        measure table = best_in_child([&] {
            std::vector<uint32_t> T(m);
            double t = now();
            bwt16::successor_table(last.data(), m, T.data(), scratch.data(), shape);
            return now() - t;
        }, 600, 3);
        table_s = table.seconds;

        char path[] = "/tmp/unbwt16-bench-XXXXXX";
        int fd = mkstemp(path);
        close(fd);
        {
            std::ofstream f(path, std::ios::binary);
            f.write(reinterpret_cast<const char*>(last.data()), static_cast<std::streamsize>(m * 2));
            unsigned char trailer[4] = {static_cast<unsigned char>(index), static_cast<unsigned char>(index >> 8),
                                        static_cast<unsigned char>(index >> 16),
                                        static_cast<unsigned char>(index >> 24)};
            f.write(reinterpret_cast<const char*>(trailer), 4);
        }
        std::string out = std::string(path) + ".back";
        measure prog = run_program(program, {path, out}, 600, 3);
        std::remove(path);
        std::remove(out.c_str());

        std::printf("%-8s %10u %9.3f %9.3f %9.3f %9.2f %9.3f %10.2f%s\n", name.c_str(), m, table_s,
                    simple.seconds, interleaved.seconds, simple.seconds / interleaved.seconds,
                    prog.seconds, prog.peak_mib * 1048576.0 / m,
                    simple.finished && interleaved.finished && prog.finished ? "" : "  (failed)");
        std::fflush(stdout);
    }
    return 0;
}
