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
// the same with any number.

#include <cstddef>
#include <cstdint>
#include <span>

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

}  // namespace bwt16
