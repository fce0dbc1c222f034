#pragma once
// The forward transform of a span of 16-bit symbols: the last column of the
// sorted rotation list and the primary index, exactly as bwt16 writes them.
//
//   std::vector<uint16_t> last(in.size());
//   int32_t index;
//   if (bwt16::forward_transform(in, last, index) != bwt16::result::ok) ...
//
// Nothing here throws, prints or exits. Each form also takes an options
// argument; without it, the call runs as with options{}.

#include <cstddef>
#include <cstdint>
#include <span>

#include "bwt16/options.h"
#include "bwt16/result.h"

namespace bwt16 {

// in and last must have the same length (they may not overlap). Allocates
// a work table of about 4 bytes a symbol for the call: no_memory if that is
// refused.
BWT16_API result forward_transform(std::span<const uint16_t> in, std::span<uint16_t> last,
                                   int32_t& index);

// Work entries with which the in-place form allocates nothing for n
// symbols: one a symbol and 128 Ki more for the sorter's buckets.
BWT16_API size_t forward_work_size(size_t n);

// In place: symbols become their last column. work holds either exactly
// one entry per symbol, and the call then allocates 512 KiB, or at least
// forward_work_size(n) entries, and it allocates nothing on usual input.
// work is overwritten. A reduced problem that can't be sorted within the
// work table still takes heap memory; when that is refused the result is
// no_memory and the symbols are as they came.
BWT16_API result forward_transform(std::span<uint16_t> symbols, std::span<uint32_t> work,
                                   int32_t& index);

// The two forms above with opt: the same parameters, results, outputs
// after a failure and memory. Any opt.threads is accepted: 0 for the
// default, k >= 1 a cap of k threads, the caller's included, so at most
// k - 1 started. The forward runs on the caller's thread alone: it starts
// no thread under any value.
//   Allocating form: ok, or size_mismatch (last.size() != in.size()),
//   too_long (in.size() > max_symbols), no_memory (the work table, or a
//   reduced problem's memory, refused). After a failure index is as it
//   came, and last either as it came or a copy of in.
//   In-place form: ok, or too_long, size_mismatch (work.size() neither n
//   nor at least forward_work_size(n)), no_memory. After a failure index
//   and symbols are as they came; work may have been overwritten.
BWT16_API result forward_transform(std::span<const uint16_t> in, std::span<uint16_t> last,
                                   int32_t& index, const options& opt);
BWT16_API result forward_transform(std::span<uint16_t> symbols, std::span<uint32_t> work,
                                   int32_t& index, const options& opt);

}  // namespace bwt16
