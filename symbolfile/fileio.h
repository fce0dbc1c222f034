#pragma once
// File handling shared by the two programs: the process's set-up, opening
// with the checks that keep the input and any existing output safe,
// whole-block reads and writes that report failure, and the progress lines.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "symbolfile/tables.h"
#include "symbolfile/status.h"

namespace bwt16::detail {

// Before anything is opened: descriptors 0, 1 and 2 are made open (onto
// /dev/null where closed), so that no file the program opens lands on one
// and takes the progress lines; SIGPIPE and SIGXFSZ are ignored, so that a
// closed progress pipe or a file-size limit becomes a failed write (the
// line skipped, or status 8) instead of death by signal.
void prepare_process();

// A stream closed when its holder goes, whatever the path out.
struct close_file {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file = std::unique_ptr<std::FILE, close_file>;

// An open input: a file with a length, or a stream (pipe, FIFO, terminal,
// character device) that can only be read to its end, with length -1.
struct input {
    file f;
    int64_t length = -1;
};

// Opens path for binary reading and measures it when it is a regular file
// or a block device. A directory is status_input_unopenable.
status open_input(const char* path, input& in);

// Opens path for binary writing (created or truncated). An output that is
// the input file itself (same path, a symbolic or a hard link) would be
// truncated before it is read: status_output_unopenable, input untouched.
// When the output is the file standard output writes to, the progress
// lines would land in it: they are then left out.
status open_output(const char* path, const input& in, file& out);

// Reads a stream to its end into a buffer of its length plus `pad` bytes,
// but no more than limit + 1 bytes, so that an input past the limit is
// recognised without reading it all. status_input_short on a read error,
// status_buffer_alloc when memory is refused.
status read_stream(std::FILE* f, uint64_t limit, size_t pad, table<unsigned char>& bytes,
                   uint64_t& length);

// Reads exactly `bytes` bytes; false on a read error or an early end.
bool read_exact(std::FILE* f, void* buf, size_t bytes);

// Writes `bytes` bytes; false when the stream takes fewer.
bool write_exact(std::FILE* f, const void* buf, size_t bytes);

// Flushes and closes the output; false when either fails (a full disk).
bool close_output(file& f);

// Prints one progress line and flushes it, so a caller reading a pipe
// sees each stage as it ends. A line that can't be written is skipped.
void progress(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bwt16::detail
