#pragma once
// File handling shared by the two programs: opening with the checks that
// keep the input safe, whole-block reads and writes that report failure,
// and the progress lines.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "symbolfile/status.h"

namespace bwt16 {

// A stream closed when its holder goes, whatever the path out.
struct close_file {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file = std::unique_ptr<std::FILE, close_file>;

// Opens in_path for binary reading, then out_path for binary writing, then
// measures the input's byte length (file_length).
// A directory as input is status_input_unopenable. An output that is the
// input file itself (same path, a symbolic or a hard link) would be
// truncated before it is read: status_output_unopenable, input untouched.
// An input that can't be measured (a pipe) is status_input_unopenable.
// On status_ok both streams are open.
status open_measured(const char* in_path, const char* out_path, file& in, file& out,
                     int64_t& length);

// Reads exactly `bytes` bytes; false on a read error or an early end.
bool read_exact(std::FILE* f, void* buf, size_t bytes);

// Writes `bytes` bytes; false when the stream takes fewer.
bool write_exact(std::FILE* f, const void* buf, size_t bytes);

// Flushes and closes the output; false when either fails (a full disk).
bool close_output(file& f);

// Prints one progress line and flushes it, so a caller reading a pipe
// sees each stage as it ends.
void progress(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bwt16
