// bwt16 INPUT OUTPUT: writes the transform of INPUT's 16-bit symbols.
// Arguments, files and statuses only; the order lives in bwt16/src.

#include <cstdint>
#include <cstdio>

#include "bwt16/forward.h"
#include "symbolfile/fileio.h"
#include "symbolfile/symbolfile.h"

using namespace bwt16;

static status run(const char* in_path, const char* out_path)
{
    std::FILE *in, *out;
    if (status st = open_files(in_path, out_path, &in, &out))
        return st;
    int64_t length = file_length(in);
    if (length < 0)
        return status_input_unopenable;
    uint64_t count = plain_count(length);
    progress("filelength = %i\n", shown_count(count));

    table<uint32_t> position = alloc_table<uint32_t>(table_size(count, 4));
    if (!position)
        return status_table_alloc;
    table<uint16_t> buffer = alloc_table<uint16_t>(table_size(count, 2));
    if (!buffer)
        return status_buffer_alloc;
    uint32_t* P = position.get();
    uint16_t* S = buffer.get();
    uint32_t n = static_cast<uint32_t>(count);  // < 2^30: the table was granted
    if (!read_exact(in, S, size_t{n} * 2))
        return status_input_short;
    symbols_from_file(S, n);
    std::fclose(in);
    progress("data loading complete.\n");

    for (uint32_t k = 0; k < n; ++k)
        P[k] = k;
    progress("index init complete.\n");

    int32_t index = rotation_order(S, n, P);
    progress("sort complete.\n");

    uint16_t chunk[8192];
    for (uint32_t k = 0; k < n;) {
        uint32_t m = 0;
        for (; m < 8192 && k < n; ++m, ++k)
            chunk[m] = preceding_symbol(S, n, P[k]);
        symbols_to_file(chunk, m);
        if (!write_exact(out, chunk, size_t{m} * 2))
            return status_output_write;
    }
    unsigned char trailer[4];
    encode_index(index, trailer);
    if (!write_exact(out, trailer, 4) || !close_output(out))
        return status_output_write;
    progress("BWT storing complete. index = %i\n", index);
    return status_ok;
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return status_usage;
    return run(argv[1], argv[2]);
}
