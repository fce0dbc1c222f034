/*
 * Reads a whole file of 16-bit symbols into memory, transforms them in place and writes them back
 * out followed by a four-byte index. A failing step returns its status at once, so each later step
 * can rely on the earlier ones.
 */
#include "driver.h"

#include <cstdint>
#include <cstdio>

#include "bwt16/transform.h"
#include "symbolfile/fileio.h"
#include "symbolfile/symbolfile.h"

namespace bwt16 {

status forward_file(const char* in_path, const char* out_path)
{
    file in, out;
    int64_t length = 0;
    // A nonzero status leaves here, so status_ok has to stay zero.
    if (status st = open_measured(in_path, out_path, in, out, length))
        return st;
    uint64_t count = plain_count(length);
    progress("filelength = %i\n", shown_count(count));

    table<uint32_t> position = alloc_table<uint32_t>(table_size(count, 4));
    if (!position)
        return status_table_alloc;
    table<uint16_t> buffer = alloc_table<uint16_t>(table_size(count, 2));
    if (!buffer)
        return status_buffer_alloc;
    uint32_t n = static_cast<uint32_t>(count);  // < 2^30: the table was granted
    uint32_t* P = position.get();
    uint16_t* S = buffer.get();
    if (!read_exact(in.get(), S, size_t{n} * 2))
        return status_input_short;
    symbols_from_file(S, n);
    // All symbols are in S by now, so the input need not stay open during the sort.
    in.reset();
    progress("data loading complete.\n");

    for (uint32_t k = 0; k < n; ++k)
        P[k] = k;
    progress("index init complete.\n");

    int32_t index = 0;
    if (forward_transform(std::span<uint16_t>(S, n), std::span<uint32_t>(P, n), index) !=
        result::ok)
        return status_table_alloc;  // unreachable: n fits and both spans match
    progress("sort complete.\n");

    symbols_to_file(S, n);
    unsigned char trailer[4];
    encode_index(index, trailer);
    // The order matters: symbols, trailer, then close, stopping at the first failure. Five symbols
    // give 10 + 4 = 14 bytes.
    if (!write_exact(out.get(), S, size_t{n} * 2) || !write_exact(out.get(), trailer, 4) ||
        !close_output(out))
        return status_output_write;
    progress("BWT storing complete. index = %i\n", index);
    return status_ok;
}

}  // namespace bwt16
