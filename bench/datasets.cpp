/*
 * Builds the benchmark inputs by name and measures code or whole programs in forked children.
 * make_dataset seeds its generator anew for each call and picks a maker by name; mixed and
 * near_periodic call it again for their parts. Both kinds of measurement end in wait_child, which
 * polls for the child's end, kills it at the timeout and takes its peak from wait4. run_program
 * goes through a launcher process if start_launcher was called first, over two pipes kept in
 * file-level descriptors, and forks directly if not. Requests and replies must alternate, so one
 * caller at a time may use it.
 */
#include "datasets.h"

#include <algorithm>
#include <cstdio>

#include "adversary.h"
#include "families.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Speech-like 16-bit samples: voiced bursts (a few harmonics under an
// envelope, with noise) separated by pauses of exact digital silence.
static symbols audio(size_t n, std::mt19937& rng)
{
    symbols s(n, 0);
    std::normal_distribution<double> noise(0.0, 40.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    size_t i = 0;
    while (i < n) {
        size_t pause = static_cast<size_t>(2000 + u(rng) * 12000);
        // May carry i past n, which is why the word loop tests i too. A pause is 2000 to 14000
        // samples, up to 0.875 s at the 16000 a second used below.
        i += pause;  // silence stays 0
        size_t word = static_cast<size_t>(3000 + u(rng) * 9000);
        double f0 = 90 + u(rng) * 160, amp = 3000 + u(rng) * 9000;
        for (size_t k = 0; k < word && i < n; ++k, ++i) {
            double t = static_cast<double>(k) / 16000.0;
            double env = std::sin(M_PI * static_cast<double>(k) / static_cast<double>(word));
            double v = 0;
            for (int h = 1; h <= 5; ++h)
                v += std::sin(2 * M_PI * f0 * h * t) / h;
            double x = amp * env * v + noise(rng);
            // Must come before the casts: within these limits int16_t loses nothing, and the cast
            // to uint16_t then keeps the bits, so -1 is stored as 65535.
            x = std::max(-32768.0, std::min(32767.0, x));
            s[i] = static_cast<uint16_t>(static_cast<int16_t>(std::lround(x)));
        }
    }
    return s;
}

// A root whose rotations are ordered against the selection's pivot rule,
// repeated an odd number of times (adversary.h). Making one costs what the
// plain selection would, minutes at 32 MiB, so roots are kept beside the
// text file and made once.
static symbols adversary(size_t n, const std::string& text_path)
{
    uint32_t p = n >= (size_t{4} << 20) ? 8191 : 65535;
    // k is odd and at least 3. For n = 2^24, n / 8191 is 2048 and becomes 2049, so the root of
    // 8191 repeated that often makes 16783359 symbols: the length follows p and k, not n exactly.
    uint32_t k = std::max<uint32_t>(3, static_cast<uint32_t>(n / p)) | 1;
    // With no slash in the path find_last_of gives npos, npos + 1 wraps to 0, and the cache lands
    // in the current directory.
    std::string dir = text_path.substr(0, text_path.find_last_of('/') + 1);
    std::string cache = dir + "adversary_" + std::to_string(p) + "_" + std::to_string(k) + ".ranks";
    std::vector<uint32_t> ranks(p);
    std::ifstream f(cache, std::ios::binary);
    // A missing or short cache fails the read and the root is made again; p and k are in the name,
    // so each shape has its own file.
    if (!f.read(reinterpret_cast<char*>(ranks.data()), static_cast<std::streamsize>(p * 4))) {
        std::fprintf(stderr, "making the adversarial root p %u k %u (once)...\n", p, k);
        ranks = test::killer_ranks(p, k);
        std::ofstream(cache, std::ios::binary)
            .write(reinterpret_cast<const char*>(ranks.data()), static_cast<std::streamsize>(p * 4));
    }
    return test::killer_input(ranks, k);
}

// Mixed real data, as a compression pipeline meets it: speech-like audio,
// UTF-16 text and the machine's own executables, in blocks of 1 MiB.
static symbols mixed(size_t n, const std::string& text_path, std::mt19937& rng)
{
    symbols text = make_dataset("text", std::min(n, size_t{1} << 24), text_path);
    symbols speech = audio(std::min(n, size_t{1} << 24), rng);
    symbols code;
    for (const char* path : {"/usr/bin/cmake", "/usr/bin/gdb", "/usr/bin/perl", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6"}) {
        std::ifstream f(path, std::ios::binary);
        // A path that can't be opened gives an empty b and adds nothing, so the data depends on
        // the machine; an odd last byte is dropped.
        std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        for (size_t i = 0; i + 1 < b.size(); i += 2)
            code.push_back(static_cast<uint16_t>(static_cast<unsigned char>(b[i]) |
                                                 (static_cast<unsigned char>(b[i + 1]) << 8)));
    }
    // from.size() is a divisor below, so an empty source must not get there.
    if (code.empty())
        code = text;
    const symbols* kinds[] = {&speech, &text, &code};
    symbols s(n);
    constexpr size_t block = size_t{1} << 19;
    for (size_t at = 0, b = 0; at < n; at += block, ++b) {
        const symbols& from = *kinds[b % 3];
        // b / 3 counts the rounds, so each source moves on by a block a round: block 4 is text
        // from symbol 524288, modulo its length.
        size_t offset = (b / 3 * block) % from.size();
        for (size_t i = 0; i < block && at + i < n; ++i)
            s[at + i] = from[(offset + i) % from.size()];
    }
    return s;
}

symbols make_dataset(const std::string& name, size_t n, const std::string& text_path)
{
    // The seed is fixed, so the same name and n over the same files give the same symbols, and a
    // child can rebuild the very input its parent wrote to disk.
    std::mt19937 rng(12345);
    if (name == "adversary")
        return adversary(n, text_path);
    if (name == "mixed")
        return mixed(n, text_path, rng);
    if (name == "zeros")
        return symbols(n, 0);
    if (name == "crafted") {
        // Every start row that 4096, 8192, 16384 or 32768 even strides
        // would give lies on the first 32768 steps of the single cycle.
        return test::lined_up_starts(32768, static_cast<uint32_t>(std::max<size_t>(1, n / 32768)), 1);
    }
    if (name == "pair") {
        symbols s(n);
        for (size_t i = 0; i < n; ++i)
            s[i] = i % 2 ? 0x6162 : 0x6364;
        return s;
    }
    if (name == "run") {
        // One symbol, then a run of a larger one: every suffix the final
        // scans place is induced by its neighbour, into its own block.
        symbols s(n, 0x6162);
        if (n >= 1)
            s[0] = 0x0001;
        return s;
    }
    if (name == "near_periodic") {
        // A repeated pair that ends in another pair: periodic until the end.
        symbols s = make_dataset("pair", n, text_path);
        if (n >= 2) {
            s[n - 2] = 0x6566;
            s[n - 1] = 0x6768;
        }
        return s;
    }
    if (name == "random") {
        symbols s(n);
        for (auto& x : s)
            x = static_cast<uint16_t>(rng());
        return s;
    }
    if (name == "audio")
        return audio(n, rng);
    if (symbols s = test::family(name, n, 12345); !s.empty())
        return s;
    if (name == "text") {
        std::ifstream f(text_path, std::ios::binary);
        std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // Fewer than two bytes would make m zero and i % m a division by zero.
        if (b.size() < 2)
            throw std::runtime_error("no UTF-16 text at " + text_path);
        size_t m = b.size() / 2;
        symbols s(n);
        for (size_t i = 0; i < n; ++i) {
            // Repeats a short file and cuts a long one: with m = 5, symbol 7 comes from bytes 4
            // and 5.
            size_t j = i % m;
            s[i] = static_cast<uint16_t>(static_cast<unsigned char>(b[2 * j]) |
                                         (static_cast<unsigned char>(b[2 * j + 1]) << 8));
        }
        return s;
    }
    throw std::runtime_error("unknown dataset " + name);
}

// Polls every 2 ms, since a blocking wait could not keep the timeout. With a pipe (fd >= 0) the
// child's own figure replaces the wall time; without one the time may include a polling interval.
// Closes fd on both ways out. ru_maxrss is in KiB on Linux, hence the division.
static measure wait_child(pid_t pid, int fd, double timeout_s, double start)
{
    int ws = 0;
    rusage ru{};
    for (;;) {
        pid_t r = wait4(pid, &ws, WNOHANG, &ru);
        if (r == pid)
            break;
        if (now() - start > timeout_s) {
            kill(pid, SIGKILL);
            wait4(pid, &ws, 0, &ru);
            if (fd >= 0)
                close(fd);
            return {false, now() - start, ru.ru_maxrss / 1024.0};
        }
        usleep(2000);
    }
    double seconds = now() - start;
    if (fd >= 0) {
        // The child has ended by now, and its eight bytes sit in the pipe. If it died before
        // writing, read gives 0 and the wall time stands.
        double child = -1;
        if (read(fd, &child, sizeof child) == sizeof child)
            seconds = child;
        close(fd);
    }
    bool ok = WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
    return {ok, seconds, ru.ru_maxrss / 1024.0};
}

measure in_child(const std::function<double()>& fn, double timeout_s)
{
    int p[2];
    if (pipe(p) != 0)
        throw std::runtime_error("pipe");
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        double s = fn();
        if (write(p[1], &s, sizeof s) != sizeof s)
            _exit(1);
        // _exit skips the exit handlers and the flush of stdio buffers copied by the fork, which
        // would print the parent's pending output twice.
        _exit(0);
    }
    // Without this the parent itself would hold the write end open, and the read after a child
    // that wrote nothing would wait for ever.
    close(p[1]);
    return wait_child(pid, p[0], timeout_s, start);
}

measure best_in_child(const std::function<double()>& fn, double timeout_s, int runs)
{
    measure best = in_child(fn, timeout_s);
    // A failed first run ends the series; a later failure is only passed over. The peak is that of
    // the fastest run, not the largest seen.
    for (int r = 1; r < runs && best.finished; ++r) {
        measure m = in_child(fn, timeout_s);
        if (m.finished && m.seconds < best.seconds)
            best = m;
    }
    return best;
}

static measure run_program_once(const std::string& program, const std::vector<std::string>& args,
                                double timeout_s)
{
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails; the nonzero status makes wait_child report finished as
        // false.
        _exit(127);
    }
    return wait_child(pid, -1, timeout_s, start);
}

// The launcher: a process forked before the benchmark loads its inputs,
// which starts the programs from then on. A program's peak resident size
// counts the memory of the process it was forked from (Linux keeps the
// greater across exec), so they must come from a small one.
static int launcher_in = -1, launcher_out = -1;

// A pipe may hand over fewer bytes than asked for, so this reads on until n are in; an error or a
// closed writer gives false.
static bool read_all(int fd, void* p, size_t n)
{
    auto* b = static_cast<char*>(p);
    while (n > 0) {
        ssize_t r = read(fd, b, n);
        if (r <= 0)
            return false;
        b += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

static bool write_all(int fd, const void* p, size_t n)
{
    const auto* b = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t r = write(fd, b, n);
        if (r <= 0)
            return false;
        b += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

static bool write_string(int fd, const std::string& s)
{
    uint32_t n = static_cast<uint32_t>(s.size());
    return write_all(fd, &n, sizeof n) && write_all(fd, s.data(), n);
}

static bool read_string(int fd, std::string& s)
{
    uint32_t n = 0;
    if (!read_all(fd, &n, sizeof n))
        return false;
    s.resize(n);
    return read_all(fd, s.data(), n);
}

void start_launcher()
{
    int request[2], reply[2];
    if (pipe(request) != 0 || pipe(reply) != 0)
        throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        // If the launcher kept this end open, its read would never see the pipe close, and it
        // would outlive the benchmark.
        close(request[1]);
        close(reply[0]);
        for (;;) {
            std::string program, count_text;
            double timeout_s = 0;
            // The order must match launched_once: program, timeout, argument count as text,
            // arguments. A pipe closed between requests is the normal end, with status 0; one
            // closed within the arguments gives 1.
            if (!read_string(request[0], program) || !read_all(request[0], &timeout_s, sizeof timeout_s) ||
                !read_string(request[0], count_text))
                _exit(0);
            std::vector<std::string> args(std::stoul(count_text));
            for (auto& a : args)
                if (!read_string(request[0], a))
                    _exit(1);
            measure m = run_program_once(program, args, timeout_s);
            if (!write_all(reply[1], &m, sizeof m))
                _exit(1);
        }
    }
    close(request[0]);
    close(reply[1]);
    launcher_in = request[1];
    launcher_out = reply[0];
}

static measure launched_once(const std::string& program, const std::vector<std::string>& args,
                             double timeout_s)
{
    if (launcher_in < 0)
        return run_program_once(program, args, timeout_s);
    measure m{false, 0, 0};
    bool sent = write_string(launcher_in, program) && write_all(launcher_in, &timeout_s, sizeof timeout_s) &&
                write_string(launcher_in, std::to_string(args.size()));
    for (const auto& a : args)
        sent = sent && write_string(launcher_in, a);
    if (!sent || !read_all(launcher_out, &m, sizeof m))
        throw std::runtime_error("launcher");
    return m;
}

measure run_program(const std::string& program, const std::vector<std::string>& args,
                    double timeout_s, int runs)
{
    measure best = launched_once(program, args, timeout_s);
    for (int r = 1; r < runs && best.finished; ++r) {
        measure m = launched_once(program, args, timeout_s);
        if (m.finished && m.seconds < best.seconds)
            best = m;
    }
    return best;
}

}  // namespace bench
