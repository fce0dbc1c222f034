#include "symbolfile/fileio.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "symbolfile/symbolfile.h"

namespace bwt16::detail {

namespace {

// Progress is left out when it would land in the output or the input, or
// when standard output was closed at start or could not be made safe.
bool stdout_unsafe = false;
bool quiet = false;

// The standard streams found closed at start, and the files put in their
// place. A path that names one (/dev/stdout, /dev/fd/1, /proc/self/fd/1)
// reaches that placeholder, not a stream the caller gave: it is refused.
bool replaced[3] = {};
struct stat placeholder[3];

// A second descriptor of the open output, kept until the run ends, so that
// a failure or a signal at any point after opening (the stream closed or
// not) can empty it. -1 while no output is open. Read by the handler.
volatile sig_atomic_t output_fd = -1;

bool is_placeholder(const struct stat& st)
{
    for (int fd = 0; fd <= 2; ++fd)
        if (replaced[fd] && same_file(st, placeholder[fd]))
            return true;
    return false;
}

// An empty file of this process's own, which no path but the descriptor's
// own links reaches; /dev/null where the system gives none (then an
// output or input naming /dev/null itself is refused too while that
// stream is closed).
int open_placeholder(int fd)
{
    int got = memfd_create("closed standard stream", 0);
    if (got < 0)
        got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    return got;
}

// SIGINT, SIGTERM, SIGHUP: the output, if open, is emptied (ftruncate is
// safe in a handler), then the signal ends the process as it would have.
void stop_on_signal(int sig)
{
    int fd = output_fd;
    if (fd >= 0)
        (void)!ftruncate(fd, 0);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void catch_stop_signals()
{
    struct sigaction sa = {};
    sa.sa_handler = stop_on_signal;
    sigemptyset(&sa.sa_mask);
    const int stops[] = {SIGINT, SIGTERM, SIGHUP};
    for (int sig : stops)
        sigaddset(&sa.sa_mask, sig);
    for (int sig : stops) {
        // One ignored at start (nohup, a background job) stays ignored.
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sa, nullptr);
    }
}

}  // namespace

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void prepare_process()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == 1)
            stdout_unsafe = true;  // nobody reads the lines
        // The lowest free descriptor is fd itself: those below are open.
        int got = open_placeholder(fd);
        if (got == fd)
            replaced[fd] = fstat(fd, &placeholder[fd]) == 0;
        else if (got >= 0)
            close(got);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    catch_stop_signals();
}

status open_input(const char* path, input& in)
{
    in.f.reset(std::fopen(path, "rb"));
    if (!in.f)
        return status_input_unopenable;
    struct stat is;
    if (fstat(fileno(in.f.get()), &is) != 0 || S_ISDIR(is.st_mode) || is_placeholder(is))
        return status_input_unopenable;
    in.length = -1;
    if (S_ISREG(is.st_mode) || S_ISBLK(is.st_mode))
        in.length = file_length(in.f.get());
    // A file that measures 0 bytes may still have content (/proc, sysfs):
    // it is read to its end like a stream. An empty one reads as empty.
    if (in.length == 0)
        in.length = -1;
    return status_ok;
}

status open_output(const char* path, const input& in, file& out)
{
    struct stat is, os;
    bool have_in = fstat(fileno(in.f.get()), &is) == 0;
    if (stat(path, &os) == 0 && ((have_in && same_file(is, os)) || is_placeholder(os)))
        return status_output_unopenable;
    out.reset(std::fopen(path, "wb"));
    if (!out)
        return status_output_unopenable;
    int spare = fcntl(fileno(out.get()), F_DUPFD_CLOEXEC, 3);
    if (spare < 0)
        return status_output_unopenable;  // no descriptor left to empty it with
    output_fd = spare;
    // Lines written to standard output would land in the output, or in the
    // input before it is read.
    struct stat so;
    bool lands_in_a_file = fstat(STDOUT_FILENO, &so) == 0 &&
                           ((fstat(fileno(out.get()), &os) == 0 && same_file(os, so)) ||
                            (have_in && same_file(is, so)));
    quiet = stdout_unsafe || lands_in_a_file;
    return status_ok;
}

status end_run(status st)
{
    int fd = output_fd;
    if (fd < 0)
        return st;
    if (st != status_ok)
        (void)!ftruncate(fd, 0);
    output_fd = -1;
    close(fd);
    return st;
}

namespace {

// read_stream into memory that grows by doubling, where no address space
// for the largest input was granted: each byte is copied a bounded number
// of times; the buffer is trimmed to what was read at the end.
status read_growing(std::FILE* f, uint64_t most, size_t pad, table<unsigned char>& bytes,
                    uint64_t& length)
{
    size_t capacity = 0;
    unsigned char* buf = nullptr;
    length = 0;
    auto give_up = [&](status st) {
        std::free(buf);
        return st;
    };
    while (length < most) {
        if (length == capacity) {
            size_t grown = std::min<uint64_t>(std::max<size_t>(capacity * 2, 1 << 16), most);
            auto* more = static_cast<unsigned char*>(std::realloc(buf, grown + pad));
            if (!more)
                return give_up(status_buffer_alloc);
            buf = more;
            capacity = grown;
        }
        size_t got = std::fread(buf + length, 1, capacity - length, f);
        length += got;
        if (got == 0) {
            if (std::ferror(f))
                return give_up(status_input_short);
            break;
        }
    }
    size_t kept = std::max<size_t>(length + pad, 1);
    if (auto* trimmed = static_cast<unsigned char*>(std::realloc(buf, kept)))
        buf = trimmed;
    advise_huge_pages(buf, kept);
    bytes = table<unsigned char>(buf, free_table{});
    return status_ok;
}

}  // namespace

status read_stream(std::FILE* f, uint64_t limit, size_t pad, table<unsigned char>& bytes,
                   uint64_t& length)
{
    // Read in place into address space for the longest input: nothing is
    // copied, and the pages past the first 2 MiB come as huge pages, which
    // memory grown by realloc (touched before any advice, and moved as it
    // grows) mostly does not get. Pages past what was read are given back.
    uint64_t most = limit + 1;
    size_t mapped = 0;
    void* reserved = most <= SIZE_MAX - pad ? reserved_table(most + pad, mapped) : nullptr;
    if (!reserved)
        return read_growing(f, most, pad, bytes, length);
    table<unsigned char> buf(static_cast<unsigned char*>(reserved), free_table{mapped});
    length = 0;
    while (length < most) {
        size_t got = std::fread(buf.get() + length, 1, most - length, f);
        length += got;
        if (got == 0) {
            if (std::ferror(f))
                return status_input_short;
            break;
        }
    }
    trim_table(buf.get(), length + pad, buf.get_deleter().mapped);
    bytes = std::move(buf);
    return status_ok;
}

bool read_exact(std::FILE* f, void* buf, size_t bytes)
{
    return std::fread(buf, 1, bytes, f) == bytes;
}

bool write_exact(std::FILE* f, const void* buf, size_t bytes)
{
    return std::fwrite(buf, 1, bytes, f) == bytes;
}

bool close_output(file& f)
{
    bool ok = std::fflush(f.get()) == 0 && !std::ferror(f.get());
    return std::fclose(f.release()) == 0 && ok;
}

void progress(const char* format, ...)
{
    if (quiet)
        return;
    std::va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

}  // namespace bwt16::detail
