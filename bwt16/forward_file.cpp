#include "bwt16/forward_file.h"

#include <cstdint>
#include <cstdio>

#include "bwt16/transform.h"
#include "symbolfile/fileio.h"
#include "symbolfile/symbolfile.h"

namespace bwt16::detail {

namespace {

// The position table, with the sorter's buckets after its n entries so
// that the sort allocates nothing more. Its 32-bit size is checked as the
// format's; the buckets come on top.
table<uint32_t> position_table(uint64_t count)
{
    if (table_size(count, 4) == UINT32_MAX)
        return {};
    return alloc_table<uint32_t>(forward_work_size(count));
}

// From the loaded symbols to the complete output; the input is closed.
status transform_and_write(uint16_t* S, uint32_t n, uint32_t* P, file& out)
{
    symbols_from_file(S, n);
    progress("data loading complete.\n");

    for (uint32_t k = 0; k < n; ++k)
        P[k] = k;
    progress("index init complete.\n");

    // With its full work table the in-place form allocates nothing, and n
    // is within the format's limit: it returns ok. The mapping stays, so
    // that a result it might give one day still ends as a status.
    int32_t index = 0;
    result r = forward_transform(std::span<uint16_t>(S, n),
                                 std::span<uint32_t>(P, forward_work_size(n)), index);
    if (r != result::ok)
        return status_of(r);
    progress("sort complete.\n");

    symbols_to_file(S, n);
    unsigned char trailer[4];
    encode_index(index, trailer);
    if (!write_exact(out.get(), S, size_t{n} * 2) || !write_exact(out.get(), trailer, 4) ||
        !close_output(out))
        return status_output_write;
    progress("BWT storing complete. index = %i\n", index);
    return status_ok;
}

// A stream is read to its end before the output is opened: a failure
// before that leaves any existing output alone.
status forward_stream(input& in, const char* out_path)
{
    table<unsigned char> bytes;
    uint64_t length = 0;
    uint64_t longest = 2 * uint64_t{max_symbols} + 1;  // the odd byte is left out
    if (status st = read_stream(in.f.get(), longest, 0, bytes, length))
        return st;
    file out;
    if (status st = open_output(out_path, in, out))
        return st;
    uint64_t count = plain_count(static_cast<int64_t>(length));
    progress("filelength = %i\n", shown_count(count));
    if (count > max_symbols)
        return status_table_alloc;
    table<uint32_t> position = position_table(count);
    if (!position)
        return status_table_alloc;
    in.f.reset();
    uint32_t n = static_cast<uint32_t>(count);
    return transform_and_write(reinterpret_cast<uint16_t*>(bytes.get()), n, position.get(), out);
}

// The whole run; its streams are closed or gone when it returns.
status forward_run(const char* in_path, const char* out_path)
{
    input in;
    if (status st = open_input(in_path, in))
        return st;
    if (in.length < 0)
        return forward_stream(in, out_path);
    file out;
    if (status st = open_output(out_path, in, out))
        return st;
    uint64_t count = plain_count(in.length);
    progress("filelength = %i\n", shown_count(count));

    table<uint32_t> position = position_table(count);
    if (!position)
        return status_table_alloc;
    table<uint16_t> buffer = format_table<uint16_t>(count);
    if (!buffer)
        return status_buffer_alloc;
    uint32_t n = static_cast<uint32_t>(count);  // < 2^30: the table was granted
    uint16_t* S = buffer.get();
    if (!read_exact(in.f.get(), S, size_t{n} * 2))
        return status_input_short;
    in.f.reset();
    return transform_and_write(S, n, position.get(), out);
}

}  // namespace

status forward_file(const char* in_path, const char* out_path)
{
    // Any failure after the output is opened leaves it empty, so that no
    // partial file stays behind to be read as whole.
    return end_run(forward_run(in_path, out_path));
}

}  // namespace bwt16::detail
