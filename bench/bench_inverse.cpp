// Inverse transform, side by side in one run over the same successor table:
// the straightforward walk, the interleaved walk on one worker and on the
// product's workers, the whole unbwt16 program (wall time and peak resident
// size), optionally another unbwt16 build on the same files (--vs: an
// earlier commit), and libsais16's inverse when it is built in. Each figure
// is the best of R rounds (--rounds, default 3), every round taking every
// input and program in turn, so that the machine's drift falls on all alike.
// The last columns divide each input's program time by the first input's
// (list random first: crafted / random) and by the other build's.
//
// bench_inverse UNBWT16_PROGRAM TEXT_UTF16 MIB [DATASET...] [--threads T] [--rounds R]
//               [--vs OTHER_UNBWT16] [--no-simple] [--no-peer]
// (--no-simple leaves out the straightforward walk, --no-peer libsais16:
// tens of seconds each at 128 Mi symbols, and the same for every build.)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bwt16/rotation_order.h"
#include "bwt16/inverse_transform.h"
#include "bwt16/transform.h"
#include "datasets.h"
#include "reference/reference.h"
#include "unbwt16/walk.h"
#if BWT16_HAVE_LIBSAIS16
#include <libsais16.h>
#endif

using namespace bench;

namespace {

struct input {
    std::string name, path;
    symbols s, last;
    int32_t index;
};

struct figures {
    measure table{true, 1e30, 0}, simple{true, 1e30, 0}, walk1{true, 1e30, 0}, walkN{true, 1e30, 0};
    measure prog{true, 1e30, 0}, other{true, 1e30, 0}, sais{false, 0, 0};
};

// Keeps the least time and the greatest peak.
void keep(measure& best, const measure& m)
{
    best.finished = best.finished && m.finished;
    best.seconds = std::min(best.seconds, m.seconds);
    best.peak_mib = std::max(best.peak_mib, m.peak_mib);
}

void write_transformed(const input& in)
{
    std::ofstream f(in.path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(in.last.data()), static_cast<std::streamsize>(in.last.size() * 2));
    unsigned char trailer[4];
    for (int i = 0; i < 4; ++i)
        trailer[i] = static_cast<unsigned char>(static_cast<uint32_t>(in.index) >> (8 * i));
    f.write(reinterpret_cast<const char*>(trailer), 4);
}

measure timed_walk(const input& in, const bwt16::detail::walk_shape& shape, bool interleaved, bool table_only)
{
    uint32_t m = static_cast<uint32_t>(in.s.size()), row = static_cast<uint32_t>(in.index);
    return in_child([&] {
        std::vector<uint32_t> T(m);
        std::vector<unsigned char> scratch(bwt16::detail::walk_scratch_bytes(m, shape));
        symbols out = in.last;
        double t = now();
        bwt16::detail::successor_table(in.last.data(), m, T.data(), scratch.data(), shape);
        if (table_only)
            return now() - t;
        double walk = now();
        if (interleaved)
            bwt16::detail::walk_interleaved(m, row, T.data(), scratch.data(), out.data(), shape);
        else
            bwt16::reference::walk_simple(in.last.data(), m, row, T.data(), out.data());
        double end = now();
        if (out != in.s)
            std::abort();
        return end - walk;
    }, 900);
}

// libsais16's own BWT of the same symbols, then its inverse, timed alone.
measure timed_sais([[maybe_unused]] const input& in, [[maybe_unused]] int runs)
{
#if BWT16_HAVE_LIBSAIS16
    uint32_t m = static_cast<uint32_t>(in.s.size());
    symbols U(m);
    std::vector<int32_t> A(m);
    int32_t primary = libsais16_bwt(in.s.data(), U.data(), A.data(), static_cast<int32_t>(m), 0, nullptr);
    return best_in_child([&] {
        symbols back(m);
        std::vector<int32_t> work(m + 1);
        double t = now();
        if (libsais16_unbwt(U.data(), back.data(), work.data(), static_cast<int32_t>(m), nullptr, primary) < 0)
            std::abort();
        return now() - t;
    }, 900, runs);
#else
    return {false, 0, 0};
#endif
}

std::string ratio(const measure& a, const measure& b)
{
    if (!a.finished || !b.finished || b.seconds <= 0)
        return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a.seconds / b.seconds);
    return text;
}

struct options {
    std::string program, text, other;
    size_t n = 0;
    uint32_t threads = 0;
    int rounds = 3;
    bool simple = true, peer = true;
    std::vector<std::string> names;
};

options parse_options(int argc, char** argv)
{
    options o;
    o.program = argv[1];
    o.text = argv[2];
    o.n = static_cast<size_t>(std::atof(argv[3]) * 1024 * 1024 / 2);
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            o.threads = static_cast<uint32_t>(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--no-simple") == 0)
            o.simple = false;
        else if (std::strcmp(argv[i], "--no-peer") == 0)
            o.peer = false;
        else if (std::strcmp(argv[i], "--vs") == 0 && i + 1 < argc)
            o.other = argv[++i];
        else
            o.names.push_back(argv[i]);
    }
    if (o.names.empty())
        o.names = {"random", "text"};
    return o;
}

// Each input, its transform, and that written to a file for the programs.
std::vector<input> prepare_inputs(const options& o)
{
    std::vector<input> inputs;
    for (const auto& name : o.names) {
        input in{name, "", make_dataset(name, o.n, o.text), {}, 0};
        in.last.resize(in.s.size());
        if (bwt16::forward_transform(in.s, in.last, in.index) != bwt16::result::ok)
            std::abort();
        char path[] = "/tmp/unbwt16-bench-XXXXXX";
        close(mkstemp(path));
        in.path = path;
        write_transformed(in);
        inputs.push_back(std::move(in));
    }
    return inputs;
}

// Every round takes every input, and for each every method in turn.
std::vector<figures> measure_rounds(const options& o, const std::vector<input>& inputs,
                                    const bwt16::detail::walk_shape& many, const bwt16::detail::walk_shape& one)
{
    std::vector<figures> best(inputs.size());
    for (int r = 0; r < o.rounds; ++r)
        for (size_t d = 0; d < inputs.size(); ++d) {
            const input& in = inputs[d];
            figures& f = best[d];
            std::string back = in.path + ".back";
            keep(f.table, timed_walk(in, many, false, true));
            if (o.simple)
                keep(f.simple, timed_walk(in, one, false, false));
            keep(f.walk1, timed_walk(in, one, true, false));
            keep(f.walkN, timed_walk(in, many, true, false));
            keep(f.prog, run_program(o.program, {in.path, back}, 900));
            if (!o.other.empty())
                keep(f.other, run_program(o.other, {in.path, back}, 900));
            std::remove(back.c_str());
        }
    for (size_t d = 0; d < inputs.size() && o.peer; ++d)
        best[d].sais = timed_sais(inputs[d], o.rounds);
    return best;
}

void print_table(const options& o, const std::vector<input>& inputs, const std::vector<figures>& best,
                 uint32_t workers)
{
    std::printf("%-8s %10s %7s %8s %8s %8s %8s %6s %8s %10s %8s %10s %8s %9s %9s\n", "input", "symbols",
                "workers", "table_s", "simple_s", "walk1_s", "walkN_s", "1/N", "prog_s", "peak_B/sym", "vs_s",
                "vs_B/sym", "prog/vs", "prog/1st", "prog/sais");
    bool vs = !o.other.empty();
    for (size_t d = 0; d < inputs.size(); ++d) {
        const figures& f = best[d];
        double m = static_cast<double>(inputs[d].s.size());
        bool ok = f.table.finished && f.simple.finished && f.walk1.finished && f.walkN.finished &&
                  f.prog.finished;
        std::printf("%-8s %10.0f %7u %8.3f %8.3f %8.3f %8.3f %6.2f %8.3f %10.2f %8.3f %10.2f %8s %9s %9s%s\n",
                    inputs[d].name.c_str(), m, workers, f.table.seconds, o.simple ? f.simple.seconds : 0.0,
                    f.walk1.seconds, f.walkN.seconds, f.walk1.seconds / f.walkN.seconds, f.prog.seconds,
                    f.prog.peak_mib * 1048576.0 / m, vs ? f.other.seconds : 0.0,
                    vs ? f.other.peak_mib * 1048576.0 / m : 0.0, vs ? ratio(f.prog, f.other).c_str() : "n/a",
                    ratio(f.prog, best[0].prog).c_str(), ratio(f.prog, f.sais).c_str(), ok ? "" : "  (failed)");
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s UNBWT16_PROGRAM TEXT_UTF16 MIB [DATASET...] [--threads T] [--rounds R] "
                     "[--vs OTHER_UNBWT16] [--no-simple] [--no-peer]\n", argv[0]);
        return 2;
    }
    start_launcher();
    options o = parse_options(argc, argv);
    std::vector<input> inputs = prepare_inputs(o);
    bwt16::detail::walk_shape many = bwt16::detail::default_walk_shape(static_cast<uint32_t>(inputs[0].s.size()));
    if (o.threads)
        many = {o.threads, 4096 * o.threads, many.block};
    bwt16::detail::walk_shape one{1, 4096, many.block};
    std::vector<figures> best = measure_rounds(o, inputs, many, one);
    print_table(o, inputs, best, many.threads);
    for (const input& in : inputs)
        std::remove(in.path.c_str());
    return 0;
}
