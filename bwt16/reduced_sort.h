#pragma once
// The suffix sorter's levels below the first: the reduced problems of
// induced sorting, over integer names.

#include <cstdint>

namespace bwt16::detail {

// Sorts the reduced string T1 = SA[n-m..n), m names over 0..k1-1 in text
// order, each name the rank of an LMS substring (the last name is unique:
// its substring runs into the sentinel). On return SA[0..m) holds T1's
// suffix array; the rest of SA[0..n) is undefined. Requires 1 <= m <= n/2,
// 1 <= k1 <= m.
//
// Memory: SA[0..n) is the whole workspace, on every input. A level whose
// buckets fit in its free middle, or in what the levels above leave free
// of theirs (SA[m..n-m) for the first), keeps them there; the others keep
// their bucket pointers in their own suffix array's slots. Allocates
// nothing, never fails, never throws. One thread.
void sort_reduced(uint32_t* SA, uint32_t n, uint32_t m, uint32_t k1);

}  // namespace bwt16::detail
