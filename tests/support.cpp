/*
 * Builds inputs for tests, gives a slow reference answer to compare against, and runs programs as
 * child processes. The generators return 16-bit symbol vectors, which can be turned into
 * low-byte-first file bytes and back. Running a program ties the rest together: a temporary folder
 * holds its redirected output, which is read back into the result before the folder is deleted.
 */
#include "support.h"

#include <cstdlib>
#include <fcntl.h>
#include <algorithm>
#include <fstream>
#include <numeric>
#include <iterator>
#include <sys/resource.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

symbols random_symbols(std::mt19937& rng, size_t n, uint32_t alphabet)
{
    // Both bounds are inclusive, hence the minus one: 65536 gives 0..65535, which still fits
    // uint16_t. An alphabet of 0 would wrap around.
    std::uniform_int_distribution<uint32_t> d(0, alphabet - 1);
    symbols s(n);
    for (auto& x : s)
        x = static_cast<uint16_t>(d(rng));
    return s;
}

symbols repeat(const symbols& root, size_t times)
{
    symbols s;
    for (size_t i = 0; i < times; ++i)
        s.insert(s.end(), root.begin(), root.end());
    return s;
}

symbols fibonacci(size_t n, uint16_t a, uint16_t b)
{
    symbols x{a}, y{a, b};
    // Each word is the previous one followed by the one before it, so lengths go 2, 3, 5, 8. For n
    // = 4 it stops at abaab and cuts to abaa.
    while (y.size() < n) {
        symbols z = y;
        z.insert(z.end(), x.begin(), x.end());
        x = std::move(y);
        y = std::move(z);
    }
    y.resize(n);
    return y;
}

symbols thue_morse(size_t n, uint16_t a, uint16_t b)
{
    symbols s(n);
    // The parity of the set bits in i picks the symbol: indexes 0 to 3 give a, b, b, a.
    for (size_t i = 0; i < n; ++i)
        s[i] = (__builtin_popcountll(i) & 1) ? b : a;
    return s;
}

std::vector<uint32_t> naive_suffix_array(const symbols& s)
{
    std::vector<uint32_t> sa(s.size());
    std::iota(sa.begin(), sa.end(), 0u);
    // Suffixes all differ in length, so no two compare equal and the order is unique.
    std::sort(sa.begin(), sa.end(), [&](uint32_t a, uint32_t b) {
        return std::lexicographical_compare(s.begin() + a, s.end(), s.begin() + b, s.end());
    });
    return sa;
}

bytes to_bytes(const symbols& s)
{
    bytes b;
    for (uint16_t x : s) {
        b.push_back(static_cast<unsigned char>(x & 0xFF));
        b.push_back(static_cast<unsigned char>(x >> 8));
    }
    return b;
}

symbols to_symbols(const bytes& b)
{
    // An odd last byte is dropped: 5 bytes give 2 symbols.
    symbols s(b.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return s;
}

temp_dir::temp_dir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "bwt16-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the path is only final after this call.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

temp_dir::~temp_dir()
{
    std::error_code ec;
    // The error_code overload reports failure without throwing a filesystem error from the
    // destructor.
    std::filesystem::remove_all(path, ec);
}

bytes read_file(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& p, const bytes& b)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

static std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

run_result run(const std::string& program, const std::vector<std::string>& args,
               size_t address_space)
{
    temp_dir capture;
    std::string out = (capture / "stdout").string(), err = (capture / "stderr").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs the closing null; the other pointers borrow from program and args.
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork");
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
            _exit(126);
        // Set in the child, so the parent keeps its own limit; it survives execv.
        if (address_space) {
            rlimit lim{address_space, address_space};
            if (setrlimit(RLIMIT_AS, &lim) != 0)
                _exit(126);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    // A child killed by signal 9 yields 137.
    int status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return {status, slurp(out), slurp(err)};
}

cpu_set_t first_cpu_of(const cpu_set_t& all)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    // An empty input set gives an empty result.
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    return one;
}

}  // namespace test
