// The unbwt16 program's run fed arbitrary bytes as a transformed file. It
// must never crash, must end with a status of the table, and must leave
// output only when it reports success. The slow target: a file a run.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "unbwt16/inverse_file.h"

static const std::string& work_dir()
{
    static std::string dir = [] {
        char tmpl[] = "/tmp/fuzz-unbwt16-XXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        return std::string(tmpl);
    }();
    return dir;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string in = work_dir() + "/in", out = work_dir() + "/out";
    std::FILE* f = std::fopen(in.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        std::abort();
    std::remove(out.c_str());
    bwt16::detail::status st = bwt16::detail::inverse_file(in.c_str(), out.c_str());
    struct stat os;
    if (stat(out.c_str(), &os) != 0)
        std::abort();  // the output is always created once the input opens
    switch (st) {
    case bwt16::detail::status_ok:
        if (size < 4 || static_cast<size_t>(os.st_size) != (size - 4) / 2 * 2)
            std::abort();
        break;
    case bwt16::detail::status_table_alloc:
        if (size >= 4 || os.st_size != 0)
            std::abort();
        break;
    case bwt16::detail::status_index_range:
        if (os.st_size != 0)
            std::abort();
        break;
    default:
        std::abort();
    }
    return 0;
}
