#pragma once
// The forward transform of a span of 16-bit symbols: the last column of the
// sorted rotation list and the primary index, exactly as bwt16 writes them.
//
//   std::vector<uint16_t> last(in.size());
//   int32_t index;
//   if (bwt16::forward_transform(in, last, index) != bwt16::result::ok) ...

#include <cstdint>
#include <span>

#include "symbolfile/result.h"

namespace bwt16 {

// in and last must have the same length (they may not overlap). Allocates
// a work table of 4 bytes a symbol for the call.
result forward_transform(std::span<const uint16_t> in, std::span<uint16_t> last,
                         int32_t& index);

// In place: symbols become their last column. work holds one entry per
// symbol and is overwritten; no allocation beyond a fixed 1 MiB or so.
result forward_transform(std::span<uint16_t> symbols, std::span<uint32_t> work,
                         int32_t& index);

}  // namespace bwt16
