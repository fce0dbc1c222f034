#include "symbolfile/fileio.h"

#include <cstdarg>
#include <sys/stat.h>

#include "symbolfile/symbolfile.h"

namespace bwt16 {

static status open_files(const char* in_path, const char* out_path, file& in, file& out)
{
    in.reset(std::fopen(in_path, "rb"));
    if (!in)
        return status_input_unopenable;
    struct stat is;
    if (fstat(fileno(in.get()), &is) != 0 || S_ISDIR(is.st_mode))
        return status_input_unopenable;
    struct stat os;
    if (stat(out_path, &os) == 0 && os.st_dev == is.st_dev && os.st_ino == is.st_ino)
        return status_output_unopenable;
    out.reset(std::fopen(out_path, "wb"));
    if (!out)
        return status_output_unopenable;
    return status_ok;
}

status open_measured(const char* in_path, const char* out_path, file& in, file& out,
                     int64_t& length)
{
    if (status st = open_files(in_path, out_path, in, out))
        return st;
    length = file_length(in.get());
    return length < 0 ? status_input_unopenable : status_ok;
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
    std::va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

}  // namespace bwt16
