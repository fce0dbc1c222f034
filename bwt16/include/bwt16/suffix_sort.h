#pragma once
// Linear-time suffix sorting by induced sorting (SA-IS: Nong, Zhang and
// Chan, "Two efficient algorithms for linear time suffix array
// construction", 2009).

#include <cstdint>

namespace bwt16 {

// Writes the suffix array of T[0..n) into SA[0..n): SA[i] is the start of
// the i-th smallest suffix, where a suffix that is a proper prefix of
// another sorts first. Requires n < 2^30. T is only read.
//
// Memory: SA is the whole workspace (the reduced problems and their
// buckets live in its free part); beyond it, 512 KiB of 16-bit buckets, and
// a heap array only for a reduced problem whose buckets don't fit.
void suffix_sort(const uint16_t* T, uint32_t n, uint32_t* SA);

}  // namespace bwt16
