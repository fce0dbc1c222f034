#pragma once
// The inverse transform of a last column and its primary index: the
// symbols back in their first order, exactly as unbwt16 writes them.
//
//   std::vector<uint16_t> out(last.size());
//   if (bwt16::inverse_transform(last, index, out) != bwt16::result::ok) ...
//
// Nothing here throws, prints or exits; a size_mismatch or too_long result
// writes nothing. The walk uses the cores the process may run on (its CPU
// affinity), one worker for each 2 Mi symbols and at most 8; the result is
// the same with any number. Each form also takes an options argument that
// caps the threads; without it, the call runs as with options{}.

#include <cstddef>
#include <cstdint>
#include <span>

#include "bwt16/options.h"
#include "bwt16/result.h"

namespace bwt16 {

// last: any n symbols, n from 0 to 2^30 - 1. index: the primary index,
// 0..n-1 (any value when n = 0). out: n symbols, not overlapping last.
// Results:
//   ok            out holds the n symbols of the walk from index (for a last
//                 column no forward transform wrote, round its cycle again
//                 as often as needed);
//   too_long      n >= 2^30;
//   size_mismatch out.size() != last.size();
//   index_range   n >= 1 and index outside 0..n-1;
//   no_memory     the work tables were refused.
// After a failure out holds its former contents (too_long, size_mismatch,
// no_memory) or a copy of last (index_range). Allocates 4n bytes of
// successor table and inverse_scratch_size(n) symbols (a few MiB) for the
// call, freed before it returns. Threads: up to 7 besides the caller's,
// all joined before it returns: one worker for every 2 Mi symbols, at most
// 8 and no more than the cores the process may run on (its CPU affinity).
BWT16_API result inverse_transform(std::span<const uint16_t> last, int32_t index,
                                   std::span<uint16_t> out);

// Scratch symbols that the in-place form needs for n symbols: 0 for n = 0,
// otherwise a few MiB (about 2.8 Mi symbols at n = 2^30 - 1), whatever the
// cores allowed when it is asked or when the call runs. n beyond the
// format's limit is taken as 2^30 - 1. Allocates nothing, starts no thread.
BWT16_API size_t inverse_scratch_size(size_t n);

// In place: symbols (a last column of n symbols, 0 <= n < 2^30) become the
// plain symbols. index as above. table: exactly n entries, its contents on
// entry unused and on return unspecified. scratch: at least
// inverse_scratch_size(n) symbols (none for n = 0), contents unspecified
// on return; neither may overlap symbols or each other.
// Results: ok (symbols holds the walk's n symbols), too_long,
// size_mismatch (table.size() != n, or scratch too small), index_range.
// After a failure nothing has been written: symbols, table and scratch
// hold what they held. Allocates nothing; threads as above.
BWT16_API result inverse_transform(std::span<uint16_t> symbols, int32_t index,
                                   std::span<uint32_t> table, std::span<uint16_t> scratch);

// The two forms above with opt: the same parameters, results, outputs
// after a failure and memory, and the same scratch size whatever the cap.
// opt.threads: 0 for the default, or the most threads the call runs on,
// the caller's included (any value from 1 up; 1 starts no thread). The
// call runs on at most min(8, the process's cores, max(1, n / 2 Mi)) and
// at most opt.threads (when not 0) threads, so it starts at most one
// fewer; all have ended when it returns.
//   Results: ok, size_mismatch (out.size() != last.size(); in place,
//   table.size() != n or scratch.size() < inverse_scratch_size(n)),
//   too_long (n > max_symbols), index_range (n >= 1 and index outside
//   0..n-1), no_memory (allocating form: its tables refused).
//   After a failure the allocating form leaves out as it came, or holding
//   a copy of last (index_range); the in-place form leaves symbols, table
//   and scratch as they came.
BWT16_API result inverse_transform(std::span<const uint16_t> last, int32_t index,
                                   std::span<uint16_t> out, const options& opt);
BWT16_API result inverse_transform(std::span<uint16_t> symbols, int32_t index,
                                   std::span<uint32_t> table, std::span<uint16_t> scratch,
                                   const options& opt);

}  // namespace bwt16
