#include "unbwt16/inverse_file.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "bwt16/inverse_transform.h"
#include "symbolfile/fileio.h"
#include "symbolfile/symbolfile.h"

namespace bwt16::detail {

namespace {

// The successor table (4 bytes a symbol) and the walk's scratch (a few
// MiB, whatever n): one first table to the format, refused alike. The
// symbol buffer, allocated after them, holds the last column and then the
// output, so the run holds 6 bytes a symbol and the scratch.
struct first_tables {
    table<uint32_t> successor;
    std::unique_ptr<uint16_t[]> scratch;  // small pages: only what the walk touches is resident
    size_t scratch_size = 0;
};

bool alloc_first_tables(uint64_t count, first_tables& t)
{
    t.successor = format_table<uint32_t>(count);
    if (!t.successor)
        return false;
    t.scratch_size = inverse_scratch_size(count);
    t.scratch.reset(new (std::nothrow) uint16_t[t.scratch_size]);
    return static_cast<bool>(t.scratch);
}

// From the loaded file (symbols and trailer) to the complete output; the
// input is closed.
status untransform_and_write(uint16_t* S, uint32_t n, first_tables& t, file& out)
{
    progress("data loading complete.\n");
    int32_t index = decode_index(reinterpret_cast<unsigned char*>(S + n));
    progress("index = %i\n", index);

    symbols_from_file(S, n);
    result r = inverse_transform(std::span<uint16_t>(S, n), index,
                                 std::span<uint32_t>(t.successor.get(), n),
                                 std::span<uint16_t>(t.scratch.get(), t.scratch_size));
    if (r != result::ok)
        return status_of(r);
    symbols_to_file(S, n);
    if (!write_exact(out.get(), S, size_t{n} * 2) || !close_output(out))
        return status_output_write;
    progress("unBWT storing complete.\n");
    return status_ok;
}

// A stream is read to its end before the output is opened: a failure
// before that leaves any existing output alone.
status inverse_stream(input& in, const char* out_path)
{
    table<unsigned char> bytes;
    uint64_t length = 0;
    uint64_t longest = 2 * uint64_t{max_symbols} + 5;  // symbols, trailer, an odd byte
    // 8 bytes of room: the trailer of a file shorter than its count, and
    // the 4 bytes the layout keeps after the trailer.
    if (status st = read_stream(in.f.get(), longest, 8, bytes, length))
        return st;
    file out;
    if (status st = open_output(out_path, in, out))
        return st;
    uint64_t count = transformed_count(static_cast<int64_t>(length));
    progress("filelength = %i\n", shown_count(count));
    first_tables t;
    if (count > max_symbols || !alloc_first_tables(count, t))
        return status_table_alloc;
    in.f.reset();
    uint32_t n = static_cast<uint32_t>(count);
    return untransform_and_write(reinterpret_cast<uint16_t*>(bytes.get()), n, t, out);
}

// The whole run; its streams are closed or gone when it returns.
status inverse_run(const char* in_path, const char* out_path)
{
    input in;
    if (status st = open_input(in_path, in))
        return st;
    if (in.length < 0)
        return inverse_stream(in, out_path);
    file out;
    if (status st = open_output(out_path, in, out))
        return st;
    uint64_t count = transformed_count(in.length);
    progress("filelength = %i\n", shown_count(count));

    first_tables t;
    if (!alloc_first_tables(count, t))
        return status_table_alloc;
    uint32_t n = static_cast<uint32_t>(count);  // < 2^30: the table was granted
    table<uint16_t> buffer = format_table<uint16_t>(count + 4);
    if (!buffer)
        return status_buffer_alloc;
    uint16_t* S = buffer.get();
    if (!read_exact(in.f.get(), S, size_t{n} * 2 + 4))
        return status_input_short;
    in.f.reset();
    return untransform_and_write(S, n, t, out);
}

}  // namespace

status inverse_file(const char* in_path, const char* out_path)
{
    // Any failure after the output is opened leaves it empty, so that no
    // partial file stays behind to be read as whole.
    return end_run(inverse_run(in_path, out_path));
}

}  // namespace bwt16::detail
