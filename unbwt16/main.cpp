// unbwt16 INPUT OUTPUT: writes back the plain symbols of a transformed file.
// Arguments, files and statuses only; the inverse lives in unbwt16/src.

#include <cstdint>
#include <cstdio>

#include "symbolfile/fileio.h"
#include "symbolfile/symbolfile.h"
#include "unbwt16/inverse.h"

using namespace bwt16;

static status run(const char* in_path, const char* out_path)
{
    std::FILE *in, *out;
    if (status st = open_files(in_path, out_path, &in, &out))
        return st;
    int64_t length = file_length(in);
    if (length < 0)
        return status_input_unopenable;
    uint64_t count = transformed_count(length);
    progress("filelength = %i\n", shown_count(count));

    // The walk's scratch is part of the first table: both are refused alike.
    table<uint32_t> successor = alloc_table<uint32_t>(table_size(count, 4));
    if (!successor)
        return status_table_alloc;
    uint32_t n = static_cast<uint32_t>(count);  // < 2^30: the table was granted
    table<uint16_t> scratch = alloc_table<uint16_t>(table_size(walk_scratch_size(n), 2));
    if (!scratch)
        return status_table_alloc;
    table<uint16_t> buffer = alloc_table<uint16_t>(table_size(count + 4, 2));
    if (!buffer)
        return status_buffer_alloc;
    uint32_t* T = successor.get();
    uint16_t* S = buffer.get();
    if (!read_exact(in, S, size_t{n} * 2 + 4))
        return status_input_short;
    std::fclose(in);
    progress("data loading complete.\n");

    int32_t index = decode_index(reinterpret_cast<unsigned char*>(S + n));
    progress("index = %i\n", index);
    if (n > 0 && (index < 0 || static_cast<uint32_t>(index) >= n))
        return status_index_range;

    symbols_from_file(S, n);
    if (n > 0) {
        successor_table(S, n, T);
        walk_interleaved(S, n, static_cast<uint32_t>(index), T, scratch.get(), S);
    }
    symbols_to_file(S, n);
    if (!write_exact(out, S, size_t{n} * 2) || !close_output(out))
        return status_output_write;
    progress("unBWT storing complete.\n");
    return status_ok;
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return status_usage;
    return run(argv[1], argv[2]);
}
