#pragma once
// Helpers shared by the tests: input generators, temporary folders, file
// bytes, and running the built programs.

#include <cstdint>
#include <filesystem>
#include <random>
#include <sched.h>
#include <string>
#include <vector>

namespace test {

using symbols = std::vector<uint16_t>;
using bytes = std::vector<unsigned char>;

// Uniform symbols below `alphabet` (1..65536).
symbols random_symbols(std::mt19937& rng, size_t n, uint32_t alphabet);

// `root` repeated `times` times.
symbols repeat(const symbols& root, size_t times);

// Fibonacci word over {a, b} of at least n symbols, cut to n.
symbols fibonacci(size_t n, uint16_t a = 1, uint16_t b = 2);

// Thue-Morse word over {a, b}, cut to n.
symbols thue_morse(size_t n, uint16_t a = 1, uint16_t b = 2);

// The suffix array of s by comparison sort (a suffix that is a proper
// prefix of another first): slow, for small inputs only.
std::vector<uint32_t> naive_suffix_array(const symbols& s);

bytes to_bytes(const symbols& s);
symbols to_symbols(const bytes& b);

// A fresh folder under the system's temporary folder, removed at the end.
struct temp_dir {
    std::filesystem::path path;
    temp_dir();
    ~temp_dir();
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

bytes read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const bytes& b);

struct run_result {
    int status;  // exit status, or 128 + signal
    std::string out, err;
};

// Runs a program with the arguments, its output captured. A nonzero
// address_space caps the program's virtual memory (bytes).
run_result run(const std::string& program, const std::vector<std::string>& args,
               size_t address_space = 0);

// The set holding only the first CPU of `all`: for tests that take the
// process down to one core and back.
cpu_set_t first_cpu_of(const cpu_set_t& all);

}  // namespace test
