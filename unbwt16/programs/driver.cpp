/*
 * Runs the inverse from file to file: measure the input, allocate, read, decode the index,
 * transform, write. One buffer holds the last column and then the output, since the transform
 * works in place. The tables are allocated before the symbols are read, so a count too large for
 * them is refused first, and each failing stage returns its status at once.
 */
#include "driver.h"

#include <cstdint>
#include <cstdio>

#include "symbolfile/fileio.h"
#include "symbolfile/symbolfile.h"
#include "unbwt16/transform.h"

namespace bwt16 {

status inverse_file(const char* in_path, const char* out_path)
{
    file in, out;
    int64_t length = 0;
    if (status st = open_measured(in_path, out_path, in, out, length))
        return st;
    uint64_t count = transformed_count(length);
    progress("filelength = %i\n", shown_count(count));

    // The walk's scratch is part of the first table: both are refused alike.
    table<uint32_t> successor = alloc_table<uint32_t>(table_size(count, 4));
    if (!successor)
        return status_table_alloc;
    uint32_t n = static_cast<uint32_t>(count);  // < 2^30: the table was granted
    size_t scratch_size = inverse_scratch_size(n);
    table<uint16_t> scratch = alloc_table<uint16_t>(table_size(scratch_size, 2));
    if (!scratch)
        return status_table_alloc;
    table<uint16_t> buffer = alloc_table<uint16_t>(table_size(count + 4, 2));
    if (!buffer)
        return status_buffer_alloc;
    uint16_t* S = buffer.get();
    // Symbols and trailer come in one read: for n = 3 that is 10 bytes, 6 of symbols and then the
    // 4-byte index, which starts at S + 3.
    if (!read_exact(in.get(), S, size_t{n} * 2 + 4))
        return status_input_short;
    in.reset();
    progress("data loading complete.\n");

    int32_t index = decode_index(reinterpret_cast<unsigned char*>(S + n));
    progress("index = %i\n", index);

    symbols_from_file(S, n);
    result r = inverse_transform(std::span<uint16_t>(S, n), index,
                                 std::span<uint32_t>(successor.get(), n),
                                 std::span<uint16_t>(scratch.get(), scratch_size));
    // The index comes from the file, so a bad one gets a status of its own.
    if (r == result::index_range)
        return status_index_range;
    if (r != result::ok)
        return status_table_alloc;  // unreachable: n fits and the spans match
    symbols_to_file(S, n);
    if (!write_exact(out.get(), S, size_t{n} * 2) || !close_output(out))
        return status_output_write;
    progress("unBWT storing complete.\n");
    return status_ok;
}

}  // namespace bwt16
