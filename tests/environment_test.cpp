// Both programs in hostile environments: closed standard streams, standard
// output that is the output file, a progress pipe nobody reads, a
// file-size limit, and inputs that can't be measured (pipes, FIFOs,
// /dev/stdin). Each case states what must be left on disk.

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

using namespace test;
namespace fs = std::filesystem;

namespace {

const std::string bwt16_bin = BWT16_PATH;
const std::string unbwt16_bin = UNBWT16_PATH;

// How the program's process is set up.
struct setup {
    std::vector<int> closed;       // descriptors closed before the program starts
    std::string stdout_path;       // standard output goes to this file ("": captured)
    int stdout_flags = O_WRONLY | O_CREAT | O_APPEND;  // how stdout_path is opened
    size_t stalled_after = 0;      // standard output is a pipe that takes this many bytes more
    int signal = 0;                // sent once `watched` has `watched_size` bytes
    std::string watched;
    uint64_t watched_size = 0;
    bool reader_gone = false;      // standard output is a pipe nobody reads
    rlim_t file_size = 0;          // RLIMIT_FSIZE in bytes, 0 for none
    const bytes* feed = nullptr;   // fed to standard input through a pipe
    uint64_t endless = 0;          // zero bytes fed through a pipe until this many or the end
};

struct outcome {
    int status;
    std::string out, err;
    uint64_t fed;  // bytes the program took from the feeding pipe
};

outcome launch(const std::string& program, const std::vector<std::string>& args, const setup& s)
{
    temp_dir capture;
    std::string out = s.stdout_path.empty() ? (capture / "stdout").string() : s.stdout_path;
    std::string err = (capture / "stderr").string();
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
    bool feeding = s.feed || s.endless;
    if (feeding && pipe(in_pipe) != 0)
        throw std::runtime_error("pipe");
    if (s.reader_gone && pipe(out_pipe) != 0)
        throw std::runtime_error("pipe");
    int stall[2] = {-1, -1};
    if (s.stalled_after) {
        // A one-page pipe holding all but stalled_after bytes: those lines
        // fit, the next one blocks the program.
        if (pipe(stall) != 0 || fcntl(stall[1], F_SETPIPE_SZ, 4096) != 4096)
            throw std::runtime_error("pipe");
        std::string filler(4096 - s.stalled_after, '#');
        if (write(stall[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size()))
            throw std::runtime_error("filler");
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int o = s.reader_gone ? out_pipe[1] : s.stalled_after ? stall[1] : open(out.c_str(), s.stdout_flags, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
            _exit(126);
        if (feeding && dup2(in_pipe[0], 0) < 0)
            _exit(126);
        for (int fd = 3; fd < 64; ++fd)
            close(fd);
        if (s.file_size) {
            rlimit lim{s.file_size, s.file_size};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP})
            signal(sig, SIG_DFL);  // as a shell starts it in the foreground
        for (int fd : s.closed)
            close(fd);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (s.reader_gone) {
        close(out_pipe[0]);
        close(out_pipe[1]);
    }
    if (s.stalled_after)
        close(stall[1]);
    if (s.signal) {
        // Waits for the output to be whole (and so still open), then stops
        // the program.
        for (int tries = 0; tries < 3000; ++tries) {
            std::error_code ec;
            if (fs::file_size(s.watched, ec) == s.watched_size && !ec)
                break;
            usleep(10000);
        }
        kill(pid, s.signal);
    }
    uint64_t fed = 0;
    if (feeding) {
        close(in_pipe[0]);
        if (s.feed) {
            size_t done = 0;
            while (done < s.feed->size()) {
                ssize_t w = write(in_pipe[1], s.feed->data() + done, s.feed->size() - done);
                if (w <= 0)
                    break;
                done += static_cast<size_t>(w);
            }
            fed = done;
        } else {
            // The generator: stopped by the program's end (EPIPE).
            std::vector<char> zeros(1 << 20, 0);
            for (uint64_t done = 0; done < s.endless;) {
                ssize_t w = write(in_pipe[1], zeros.data(), std::min<uint64_t>(zeros.size(), s.endless - done));
                if (w <= 0)
                    break;
                done += static_cast<uint64_t>(w);
                fed = done;
            }
        }
        close(in_pipe[1]);
    }
    int ws = 0;
    waitpid(pid, &ws, 0);
    int status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    std::string lines = s.stdout_path.empty() && !s.reader_gone ? [&] {
        bytes b = read_file(out);
        return std::string(b.begin(), b.end());
    }() : "";
    if (s.stalled_after) {
        std::string got(8192, 0);
        ssize_t r = read(stall[0], got.data(), got.size());
        close(stall[0]);
        got.resize(r > 0 ? static_cast<size_t>(r) : 0);
        lines = got.substr(std::min(got.size(), 4096 - s.stalled_after));
    }
    bytes e = read_file(err);
    return {status, lines, std::string(e.begin(), e.end()), fed};
}

struct program_case {
    std::string program;
    bytes input;     // what the program reads
    bytes expected;  // its output when all goes well
    std::string lines;
};

// Both programs on a medium input with an odd byte, and what a plain run
// gives.
const std::vector<program_case>& cases()
{
    static std::vector<program_case> all = [] {
        std::mt19937 rng(41);
        bytes plain = to_bytes(random_symbols(rng, 3000, 65536));
        plain.push_back(0x5A);
        temp_dir dir;
        write_file(dir / "plain", plain);
        run_result f = run(bwt16_bin, {(dir / "plain").string(), (dir / "t").string()});
        bytes t = read_file(dir / "t");
        run_result b = run(unbwt16_bin, {(dir / "t").string(), (dir / "back").string()});
        if (f.status != 0 || b.status != 0)
            throw std::runtime_error("plain runs failed");
        return std::vector<program_case>{{bwt16_bin, plain, t, f.out},
                                         {unbwt16_bin, t, read_file(dir / "back"), b.out}};
    }();
    return all;
}

std::string name_of(const std::string& program) { return program == bwt16_bin ? "bwt16" : "unbwt16"; }

}  // namespace

TEST(environment, closed_standard_streams_keep_the_output_exact)
{
    // With 0 and 1 closed the input would open as 0 and the output as 1,
    // where the progress lines go.
    std::vector<std::vector<int>> closed{{0}, {1}, {2}, {0, 1}, {0, 1, 2}};
    for (const program_case& c : cases())
        for (const auto& fds : closed) {
            temp_dir dir;
            write_file(dir / "in", c.input);
            setup s;
            s.closed = fds;
            outcome r = launch(c.program, {(dir / "in").string(), (dir / "out").string()}, s);
            std::string what = name_of(c.program) + " closed " + std::to_string(fds.size());
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_EQ(read_file(dir / "out"), c.expected) << what;
            EXPECT_EQ(r.err, "");
        }
}

TEST(environment, output_that_is_standard_output_gets_no_progress_lines)
{
    for (const program_case& c : cases()) {
        temp_dir dir;
        write_file(dir / "in", c.input);
        // A redirect to the output's own path, and /dev/stdout.
        for (const std::string& target : {(dir / "out").string(), std::string("/dev/stdout")}) {
            setup s;
            s.stdout_path = (dir / "out").string();
            fs::remove(dir / "out");
            outcome r = launch(c.program, {(dir / "in").string(), target}, s);
            EXPECT_EQ(r.status, 0) << name_of(c.program) << " " << target;
            EXPECT_EQ(read_file(dir / "out"), c.expected) << name_of(c.program) << " " << target;
        }
    }
}

TEST(environment, a_progress_pipe_nobody_reads_costs_only_the_lines)
{
    for (const program_case& c : cases()) {
        temp_dir dir;
        write_file(dir / "in", c.input);
        setup s;
        s.reader_gone = true;
        outcome r = launch(c.program, {(dir / "in").string(), (dir / "out").string()}, s);
        EXPECT_EQ(r.status, 0) << name_of(c.program);
        EXPECT_EQ(read_file(dir / "out"), c.expected) << name_of(c.program);
        EXPECT_EQ(r.err, "");
    }
}

TEST(environment, a_file_size_limit_is_status_8)
{
    for (const program_case& c : cases()) {
        temp_dir dir;
        write_file(dir / "in", c.input);
        setup s;
        s.file_size = 1000;  // the outputs are about 6000 bytes
        outcome r = launch(c.program, {(dir / "in").string(), (dir / "out").string()}, s);
        EXPECT_EQ(r.status, 8) << name_of(c.program);
        EXPECT_EQ(r.out.find("storing complete"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST(environment, inputs_that_cannot_be_measured_are_read_to_their_end)
{
    for (const program_case& c : cases()) {
        // Whole, empty, and cut to an odd length.
        const bytes odd(c.input.begin(), c.input.begin() + 777);
        const bytes none;
        for (const bytes* input : {&c.input, &none, &odd}) {
            const bytes& data = *input;
            temp_dir dir;
            write_file(dir / "in", data);
            run_result reference = run(c.program, {(dir / "in").string(), (dir / "ref").string()});
            // A pipe on /dev/stdin.
            setup s;
            s.feed = &data;
            outcome r = launch(c.program, {"/dev/stdin", (dir / "out").string()}, s);
            EXPECT_EQ(r.status, reference.status) << name_of(c.program) << " " << data.size();
            EXPECT_EQ(r.out, reference.out) << name_of(c.program) << " " << data.size();
            EXPECT_EQ(read_file(dir / "out"), read_file(dir / "ref"));
            // A FIFO, fed by a writer of its own.
            fs::path fifo = dir / "fifo";
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            pid_t writer = fork();
            if (writer == 0) {
                int fd = open(fifo.c_str(), O_WRONLY);
                ssize_t w = data.empty() ? 0 : write(fd, data.data(), data.size());
                _exit(w == static_cast<ssize_t>(data.size()) ? 0 : 1);
            }
            outcome q = launch(c.program, {fifo.string(), (dir / "out2").string()}, setup{});
            waitpid(writer, nullptr, 0);
            EXPECT_EQ(q.status, reference.status) << name_of(c.program) << " fifo " << data.size();
            EXPECT_EQ(q.out, reference.out);
            EXPECT_EQ(read_file(dir / "out2"), read_file(dir / "ref"));
        }
    }
}

TEST(environment, a_pipe_past_the_format_is_status_4_and_read_no_further)
{
#ifdef BWT16_SANITIZED
    GTEST_SKIP() << "holds 2 GiB; too much for the sanitizers' shadow";
#else
    // The generator offers 4 GiB; the program must stop one byte past the
    // longest input it takes (2^31 - 1 bytes forward, the odd one left out;
    // 2^31 + 3 inverse), and end as a file of that length does: line 1,
    // then status 4 with an empty output.
    signal(SIGPIPE, SIG_IGN);
    for (const auto& [program, longest] :
         {std::pair{bwt16_bin, (uint64_t{1} << 31) - 1}, std::pair{unbwt16_bin, (uint64_t{1} << 31) + 3}}) {
        temp_dir dir;
        setup s;
        s.endless = uint64_t{4} << 30;
        outcome r = launch(program, {"/dev/stdin", (dir / "out").string()}, s);
        EXPECT_EQ(r.status, 4) << name_of(program);
        EXPECT_EQ(r.out, "filelength = 1073741824\n") << name_of(program);
        EXPECT_EQ(read_file(dir / "out"), bytes{}) << name_of(program);
        // What the pipe holds beyond what was read is all it may have taken.
        EXPECT_LE(r.fed, longest + 1 + (1 << 20)) << name_of(program);
    }
#endif
}

TEST(environment, an_input_that_cannot_be_opened_keeps_an_existing_output)
{
    for (const program_case& c : cases()) {
        temp_dir dir;
        bytes kept{1, 2, 3};
        write_file(dir / "out", kept);
        outcome r = launch(c.program, {(dir / "missing").string(), (dir / "out").string()}, setup{});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(read_file(dir / "out"), kept);
    }
}

TEST(environment, a_pipeline_through_both_programs_gives_the_even_part_back)
{
    const program_case& forward = cases()[0];
    temp_dir dir;
    write_file(dir / "in", forward.input);
    std::string command = "cat '" + (dir / "in").string() + "' | '" + bwt16_bin +
                          "' /dev/stdin /dev/stdout | '" + unbwt16_bin +
                          "' /dev/stdin /dev/stdout > '" + (dir / "back").string() + "'";
    run_result r = run("/bin/sh", {"-c", command});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    bytes even(forward.input.begin(), forward.input.end() - 1);
    EXPECT_EQ(read_file(dir / "back"), even);
}

namespace {

// What a hostile case must leave where the output was named.
enum class leaves { exact, empty, nothing };

struct hostile_case {
    const char* name;
    std::string input;   // "": the program's usual input, as the file "in"
    std::string output;  // "": the file "out"
    std::vector<int> closed;
    int stdout_flags = 0;  // nonzero: standard output opens the input so
    rlim_t file_size = 0;
    int signal = 0;   // sent once the output is whole, before the last line
    int status = 0;   // -1: as a run on a regular copy of the input
    leaves left = leaves::exact;
};

}  // namespace

TEST(environment, hostile_cases_never_end_with_a_wrong_status_0_or_a_partial_output)
{
    const hostile_case table[] = {
        // Past the file-size limit, and stopped by a signal: nothing partial stays.
        {"file_size_limit", "", "", {}, 0, 1000, 0, 8, leaves::empty},
        {"sigint", "", "", {}, 0, 0, SIGINT, 128 + SIGINT, leaves::empty},
        {"sigterm", "", "", {}, 0, 0, SIGTERM, 128 + SIGTERM, leaves::empty},
        {"sighup", "", "", {}, 0, 0, SIGHUP, 128 + SIGHUP, leaves::empty},
        // An output or input that names a standard stream closed at start.
        {"stdout_closed", "", "/dev/stdout", {1}, 0, 0, 0, 3, leaves::nothing},
        {"fd_1_closed", "", "/dev/fd/1", {1}, 0, 0, 0, 3, leaves::nothing},
        {"proc_fd_1_closed", "", "/proc/self/fd/1", {1}, 0, 0, 0, 3, leaves::nothing},
        {"stderr_closed", "", "/dev/stderr", {2}, 0, 0, 0, 3, leaves::nothing},
        {"stdin_closed", "/dev/stdin", "", {0}, 0, 0, 0, 2, leaves::nothing},
        // Standard output is the input: no line may land in it.
        {"stdout_appends_to_input", "", "", {}, O_WRONLY | O_APPEND, 0, 0, 0, leaves::exact},
        {"stdout_writes_into_input", "", "", {}, O_RDWR, 0, 0, 0, leaves::exact},
        // A regular file of length 0 with content is a stream; one whose
        // read fails is status 6, and the output is never opened.
        {"zero_length_with_content", "/proc/version", "", {}, 0, 0, 0, -1, leaves::exact},
        {"stream_read_error", "/proc/self/mem", "", {}, 0, 0, 0, 6, leaves::nothing},
    };
    for (const program_case& c : cases())
        for (const hostile_case& h : table) {
            std::string what = name_of(c.program) + " " + h.name;
            temp_dir dir;
            write_file(dir / "in", c.input);
            std::string in = h.input.empty() ? (dir / "in").string() : h.input;
            std::string out = h.output.empty() ? (dir / "out").string() : h.output;
            setup s;
            s.closed = h.closed;
            s.file_size = h.file_size;
            if (h.stdout_flags) {
                s.stdout_path = in;
                s.stdout_flags = h.stdout_flags;
            }
            if (h.signal) {
                s.signal = h.signal;
                s.stalled_after = c.lines.rfind('\n', c.lines.size() - 2) + 1;  // all lines but the last
                s.watched = out;
                s.watched_size = c.expected.size();
            }
            int status = h.status;
            bytes expected = c.expected;
            std::string lines = c.lines;
            if (status == -1) {
                // The same bytes from a regular file that measures right.
                std::ifstream f(h.input, std::ios::binary);
                bytes content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
                ASSERT_FALSE(content.empty()) << what;
                write_file(dir / "copy", content);
                run_result r = run(c.program, {(dir / "copy").string(), (dir / "ref").string()});
                status = r.status;
                lines = r.out;
                expected = read_file(dir / "ref");
            }
            outcome r = launch(c.program, {in, out}, s);
            EXPECT_EQ(r.status, status) << what;
            EXPECT_EQ(r.err, "") << what;
            if (h.signal) {  // every line up to the stop, each flushed as its stage ended
                EXPECT_EQ(r.out, lines.substr(0, s.stalled_after)) << what;
            } else if (status == 0 && !h.stdout_flags && h.closed.empty()) {
                EXPECT_EQ(r.out, lines) << what;
            }
            if (h.left == leaves::exact)
                EXPECT_EQ(read_file(dir / "out"), expected) << what;
            else if (h.left == leaves::empty)
                EXPECT_TRUE(fs::exists(dir / "out") && fs::file_size(dir / "out") == 0) << what;
            else
                EXPECT_FALSE(fs::exists(dir / "out")) << what;
            EXPECT_EQ(read_file(dir / "in"), c.input) << what << ": the input changed";
        }
}

TEST(environment, a_stream_that_memory_cannot_hold_is_status_5_and_creates_no_output)
{
#ifdef BWT16_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory needs the address space that this test caps";
#else
    // A FIFO offering 1 GiB to a program capped at 128 MiB of address
    // space: the buffer that grows while the stream is read is refused
    // before the output is opened.
    for (const std::string& program : {bwt16_bin, unbwt16_bin}) {
        temp_dir dir;
        fs::path fifo = dir / "fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        pid_t writer = fork();
        if (writer == 0) {
            signal(SIGPIPE, SIG_IGN);
            int fd = open(fifo.c_str(), O_WRONLY);
            std::vector<char> zeros(1 << 20, 0);
            for (int i = 0; i < 1024; ++i)
                if (write(fd, zeros.data(), zeros.size()) <= 0)
                    break;
            _exit(0);
        }
        run_result r = run(program, {fifo.string(), (dir / "out").string()}, size_t{128} << 20);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        EXPECT_EQ(r.status, 5) << name_of(program);
        EXPECT_EQ(r.out + r.err, "") << name_of(program);
        EXPECT_FALSE(fs::exists(dir / "out")) << name_of(program);
    }
#endif
}
