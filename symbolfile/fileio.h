#pragma once
// File handling shared by the two programs: the process's set-up, opening
// with the checks that keep the input and any existing output safe,
// whole-block reads and writes that report failure, and the progress lines.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

#include "symbolfile/tables.h"
#include "symbolfile/status.h"

namespace bwt16::detail {

// Before anything is opened: descriptors 0, 1 and 2 are made open (onto
// an empty placeholder where closed), so that no file the program opens
// lands on one and takes the progress lines; a path that names a
// placeholder is then refused as input (status 2) or output (status 3),
// and with 1 closed no line is printed. SIGPIPE and SIGXFSZ are ignored,
// so that a closed progress pipe or a file-size limit becomes a failed
// write (the line skipped, or status 8) instead of death by signal.
// SIGINT, SIGTERM and SIGHUP (unless ignored at start) empty an open
// output, then end the process as the signal would have. Main thread,
// once, before any other thread starts.
void prepare_process();

// Whether two stats are of one file: device and inode both.
bool same_file(const struct stat& a, const struct stat& b);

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
// or a block device; one that measures 0 bytes is read as a stream, since
// /proc and sysfs files have content they don't measure. A directory, or a
// standard stream closed at start, is status_input_unopenable.
status open_input(const char* path, input& in);

// Opens path for binary writing (created or truncated). An output that is
// the input file itself (same path, a symbolic or a hard link) would be
// truncated before it is read, and one that names a standard stream closed
// at start would reach its placeholder: status_output_unopenable, nothing
// written. When standard output writes to the output or to the input, the
// progress lines would land in it: they are then left out. The output is
// kept open on a second descriptor until end_run, so that a failure or a
// stop signal after this point leaves it empty (status_output_unopenable
// too when no descriptor is left for that). One output at a time.
status open_output(const char* path, const input& in, file& out);

// Ends a run: when st is not status_ok and an output was opened, that
// output is emptied (truncated to 0 bytes through the second descriptor,
// which works after its stream is closed); the descriptor is closed.
// Returns st. Call once the run's streams are closed or gone.
status end_run(status st);

// Reads a stream to its end into a buffer of its length plus `pad` bytes,
// but no more than limit + 1 bytes, so that an input past the limit is
// recognised after reading only that much. status_input_short on a read error,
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
