#include "symbolfile/fileio.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "symbolfile/symbolfile.h"

namespace bwt16::detail {

namespace {

// Progress is left out when it would land in the output, or when standard
// output could not be made safe at start.
bool stdout_unsafe = false;
bool quiet = false;

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void prepare_process()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is fd itself: those below are open.
        int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got != fd) {
            if (got >= 0)
                close(got);
            if (fd == 1)
                stdout_unsafe = true;  // nowhere safe for the lines to go
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

status open_input(const char* path, input& in)
{
    in.f.reset(std::fopen(path, "rb"));
    if (!in.f)
        return status_input_unopenable;
    struct stat is;
    if (fstat(fileno(in.f.get()), &is) != 0 || S_ISDIR(is.st_mode))
        return status_input_unopenable;
    in.length = -1;
    if (S_ISREG(is.st_mode) || S_ISBLK(is.st_mode))
        in.length = file_length(in.f.get());
    return status_ok;
}

status open_output(const char* path, const input& in, file& out)
{
    struct stat is, os;
    if (fstat(fileno(in.f.get()), &is) == 0 && stat(path, &os) == 0 && same_file(is, os))
        return status_output_unopenable;
    out.reset(std::fopen(path, "wb"));
    if (!out)
        return status_output_unopenable;
    struct stat so;
    quiet = stdout_unsafe ||
            (fstat(fileno(out.get()), &os) == 0 && fstat(STDOUT_FILENO, &so) == 0 && same_file(os, so));
    return status_ok;
}

status read_stream(std::FILE* f, uint64_t limit, size_t pad, table<unsigned char>& bytes,
                   uint64_t& length)
{
    // Doubling, so that each byte is copied a bounded number of times;
    // the buffer is trimmed to what was read at the end.
    uint64_t most = limit + 1;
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
