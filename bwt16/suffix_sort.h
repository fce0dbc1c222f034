#pragma once
// Linear-time suffix sorting by induced sorting (SA-IS: Nong, Zhang and
// Chan, "Two efficient algorithms for linear time suffix array
// construction", 2009).

#include <cstdint>

namespace bwt16::detail {

// Writes the suffix array of T[0..n) into SA[0..n): SA[i] is the start of
// the i-th smallest suffix, where a suffix that is a proper prefix of
// another sorts first. Requires n < 2^30. T is only read.
//
// Memory: SA and buckets are the whole workspace, on every input: the
// reduced problems, their names and their buckets live in SA (where a
// level's buckets don't fit in SA's free part, their pointers are kept in
// that level's own suffix array slots); buckets has suffix_buckets entries
// for the 16-bit symbols' buckets. Allocates nothing, never fails, never
// throws. One thread.
constexpr uint32_t suffix_buckets = 2 * 65536;
void suffix_sort(const uint16_t* T, uint32_t n, uint32_t* SA, uint32_t* buckets);

}  // namespace bwt16::detail
