// The inverse fed arbitrary bytes as a transformed file. It must never
// crash, must end with a status of the table, and must leave output only
// when it reports success. The interleaved walk must also match the
// straightforward one on whatever last column and index the bytes give.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "driver.h"
#include "symbolfile/symbolfile.h"
#include "unbwt16/inverse.h"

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

static void check_walks(const uint8_t* data, size_t size)
{
    if (size < 4)
        return;
    uint32_t n = static_cast<uint32_t>((size - 4) / 2);
    int32_t index = bwt16::decode_index(data + 2 * size_t{n});
    if (n == 0 || index < 0 || static_cast<uint32_t>(index) >= n)
        return;
    std::vector<uint16_t> last(n);
    for (uint32_t i = 0; i < n; ++i)
        last[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    std::vector<uint32_t> T(n);
    bwt16::successor_table(last.data(), n, T.data());
    std::vector<uint16_t> simple(n), interleaved(n), scratch(bwt16::walk_scratch_size(n));
    bwt16::walk_simple(last.data(), n, static_cast<uint32_t>(index), T.data(), simple.data());
    bwt16::walk_interleaved(last.data(), n, static_cast<uint32_t>(index), T.data(), scratch.data(),
                            interleaved.data());
    if (simple != interleaved)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check_walks(data, size);

    std::string in = work_dir() + "/in", out = work_dir() + "/out";
    std::FILE* f = std::fopen(in.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        std::abort();
    std::remove(out.c_str());
    bwt16::status st = bwt16::inverse_file(in.c_str(), out.c_str());
    struct stat os;
    if (stat(out.c_str(), &os) != 0)
        std::abort();  // the output is always created once the input opens
    switch (st) {
    case bwt16::status_ok:
        if (size < 4 || static_cast<size_t>(os.st_size) != (size - 4) / 2 * 2)
            std::abort();
        break;
    case bwt16::status_table_alloc:
        if (size >= 4 || os.st_size != 0)
            std::abort();
        break;
    case bwt16::status_index_range:
        if (os.st_size != 0)
            std::abort();
        break;
    default:
        std::abort();
    }
    return 0;
}
