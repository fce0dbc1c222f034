#pragma once
// The forward transform of a span of 16-bit symbols: the last column of the
// sorted rotation list and the primary index, exactly as bwt16 writes them.
//
//   std::vector<uint16_t> last(in.size());
//   int32_t index;
//   if (bwt16::forward_transform(in, last, index) != bwt16::result::ok) ...
//
// Nothing here throws, prints or exits.

#include <cstddef>
#include <cstdint>
#include <span>

#include "bwt16/result.h"

namespace bwt16 {

// in and last must have the same length (they may not overlap). Allocates
// a work table of about 4 bytes a symbol for the call: no_memory if that is
// refused.
BWT16_API result forward_transform(std::span<const uint16_t> in, std::span<uint16_t> last,
                                   int32_t& index);

// Work entries with which the in-place form allocates nothing for n
// symbols: one a symbol and 192 Ki more for the sorter's buckets.
BWT16_API size_t forward_work_size(size_t n);

// In place: symbols become their last column. work holds either exactly
// one entry per symbol, and the call then allocates 768 KiB, or at least
// forward_work_size(n) entries, and it allocates nothing on usual input.
// work is overwritten. A reduced problem that can't be sorted within the
// work table still takes heap memory; when that is refused the result is
// no_memory and the symbols are as they came.
BWT16_API result forward_transform(std::span<uint16_t> symbols, std::span<uint32_t> work,
                                   int32_t& index);

}  // namespace bwt16
