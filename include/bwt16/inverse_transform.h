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

// last and out must have the same length (they may not overlap). Any last
// column with an index in 0..n-1 gives n symbols; n = 0 accepts any index.
// Allocates about 6 bytes a symbol of work for the call: no_memory if that
// is refused.
BWT16_API result inverse_transform(std::span<const uint16_t> last, int32_t index,
                                   std::span<uint16_t> out);

// Scratch symbols that the in-place form needs for n symbols: n and a few
// MiB.
BWT16_API size_t inverse_scratch_size(size_t n);

// In place: symbols (a last column) become the plain symbols. table holds
// one entry per symbol, scratch at least inverse_scratch_size(n) symbols.
// Allocates nothing.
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
