#pragma once
// The forward transform of a span of 16-bit symbols: the last column of the
// sorted rotation list and the primary index, exactly as bwt16 writes them.
//
//   std::vector<uint16_t> last(in.size());
//   int32_t index;
//   if (bwt16::forward_transform(in, last, index) != bwt16::result::ok) ...
//
// Every function here runs on the calling thread and starts no thread,
// below 32 Mi symbols or on fewer than 4 cores, unless its options allow
// more (see the forms with opt below). None
// throws, prints, exits or keeps state between calls: calls on buffers that
// don't overlap may run at the same time on different threads. Symbols are
// any 16-bit values; rotations compare them as unsigned numbers.
//
// Where a span's size is checked, too_long is checked first, then
// size_mismatch; a call that returns either has written nothing.
//
// Each form also takes an options argument (options.h); without it, the
// call runs as with options{}.

#include <cstddef>
#include <cstdint>
#include <span>

#include "bwt16/options.h"
#include "bwt16/result.h"

namespace bwt16 {

// Transforms in[0..n) into last[0..n).
//
// in     n symbols, 0 <= n <= max_symbols. Only read.
// last   exactly n symbols; must not overlap in.
// index  receives the primary index: the row of rotation 0 in the sorted
//        rotation list, in 0..n-1; 0 when n = 0.
//
// Results, and what the outputs hold after each:
//   ok             last holds the last column, index the primary index.
//   too_long       n > max_symbols. last and index untouched.
//   size_mismatch  last.size() != n. last and index untouched.
//   no_memory      the work table (below) was refused: last and index
//                  untouched.
//
// Allocates, for the call only, one work table of forward_work_size(n)
// 4-byte entries (4 bytes a symbol and 768 KiB), and nothing else on any
// input.
BWT16_API result forward_transform(std::span<const uint16_t> in, std::span<uint16_t> last,
                                   int32_t& index);

// The work entries with which the in-place form allocates nothing, on any
// input: n + 196608 (one entry a symbol, and the sorter's buckets); SIZE_MAX
// when that sum would overflow. Allocates nothing.
BWT16_API size_t forward_work_size(size_t n);

// Transforms symbols[0..n) in place into their last column.
//
// symbols  n symbols, 0 <= n <= max_symbols: the input, and on success the
//          last column.
// work     either exactly n entries, or at least forward_work_size(n); must
//          not overlap symbols. Its contents on entry don't matter.
// index    receives the primary index: the row of rotation 0 in the sorted
//          rotation list, in 0..n-1; 0 when n = 0.
//
// Results, and what the spans hold after each:
//   ok             symbols holds the last column, index the primary index;
//                  work is overwritten (its contents are unspecified).
//   too_long       n > max_symbols. Nothing written.
//   size_mismatch  work has neither n nor at least forward_work_size(n)
//                  entries. Nothing written.
//   no_memory      work has exactly n entries and the 768 KiB bucket table
//                  was refused: nothing written. Never with at least
//                  forward_work_size(n) entries.
//
// Allocates, for the call only, on any input:
//   - with exactly n work entries, one table of 196608 4-byte entries
//     (768 KiB) for the sorter's buckets;
//   - with at least forward_work_size(n) entries, nothing: every level of
//     the sorter works inside the work table (where the default takes
//     threads, see below, their tables of at most 1 MiB each).
BWT16_API result forward_transform(std::span<uint16_t> symbols, std::span<uint32_t> work,
                                   int32_t& index);

// The two forms above with opt: the same parameters, results, outputs
// after a failure and memory. Any opt.threads is accepted: 0 for the
// default, k >= 1 a cap of k threads, the caller's included, so at most
// k - 1 started. Under a cap of 1, and by default (0) below 32 Mi symbols
// or where the process may run on fewer than 4 cores, the forward runs on
// the caller's thread alone and starts no thread; else the default is a
// cap of the process's cores (so the in-place form's one allocation, the
// tables below, then applies by default too). Under a cap k >= 2 its
// plain passes (and from k = 3 its last scans) run on up to k threads (at
// most 8, and at most the cores the process may run on), which adds, for
// the call only, at most k MiB of count and read-ahead tables: a thread the system refuses, or tables it refuses, mean fewer
// threads or the caller's alone, never a failure. The output is the same
// under every cap.
//   Allocating form: ok, or size_mismatch (last.size() != in.size()),
//   too_long (in.size() > max_symbols), no_memory (the work table
//   refused). After a failure index and last are as they came.
//   In-place form: ok, or too_long, size_mismatch (work.size() neither n
//   nor at least forward_work_size(n)), no_memory (exactly n entries and
//   the bucket table refused). After a failure index, symbols and work
//   are as they came.
BWT16_API result forward_transform(std::span<const uint16_t> in, std::span<uint16_t> last,
                                   int32_t& index, const options& opt);
BWT16_API result forward_transform(std::span<uint16_t> symbols, std::span<uint32_t> work,
                                   int32_t& index, const options& opt);

}  // namespace bwt16
