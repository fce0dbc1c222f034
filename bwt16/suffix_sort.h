#pragma once
// Linear-time suffix sorting by induced sorting (SA-IS: Nong, Zhang and
// Chan, "Two efficient algorithms for linear time suffix array
// construction", 2009).

#include <cstdint>

#include "bwt16/parallel_scan.h"

namespace bwt16::detail {

// Writes the suffix array of T[0..n) into SA[0..n): SA[i] is the start of
// the i-th smallest suffix, where a suffix that is a proper prefix of
// another sorts first. Requires n < 2^30. T is only read.
//
// Memory: SA and buckets are the whole workspace, on every input: the
// reduced problems, their names and their buckets live in SA (where a
// level's buckets don't fit in SA's free part, their pointers are kept in
// that level's own suffix array slots); buckets has suffix_buckets entries
// for the 16-bit symbols' counts, bucket pointers, and the classes that
// name the LMS substrings while they are sorted. Allocates nothing, never
// fails, never throws. One thread.
constexpr uint32_t suffix_buckets = 3 * 65536;
void suffix_sort(const uint16_t* T, uint32_t n, uint32_t* SA, uint32_t* buckets);

// T's symbol counts into buckets[0..65536); buckets[65536..131072) is
// scratch (left holding the counts at odd slots). Two tables, one for even
// and one for odd slots, so that a run of one symbol does not wait on its
// own counter's last store. Threads: with plan.threads > 1 and n large
// enough, on a team of threads in blocks (team_passes.h: 512 KiB a block
// for the call), with the same result; else one.
void count_level0(const uint16_t* T, uint32_t n, uint32_t* buckets, const forward_plan& plan = {});

// The same sort, but SA[i] is left holding, in its low 16 bits, the symbol
// that precedes the i-th smallest suffix cyclically: T[SA[i] - 1], or
// T[n-1] for suffix 0 (the upper 16 bits are undefined). row receives the
// i at which suffix t0 (< n) stands; 0 for n = 0. For T a Lyndon word,
// suffixes sort as rotations do, so this is the last column of its
// rotations. buckets[0..65536) must come holding T's symbol counts
// (count_level0), which a caller that needs them anyway takes only once.
// Memory as suffix_sort. Threads: with plan.threads > 1 the final scans
// run on several (parallel_scan.h), and level 0's seeding, naming and
// stage-3 seeding on a team in blocks where n is large enough
// (team_passes.h: 256 KiB a block while they run), with the same result
// and that memory added; else one. Noise-like text has its LMS suffixes
// sorted directly in place of level 0's seeding and naming
// (direct_lms.h), on one thread.
void suffix_sort_last_column(const uint16_t* T, uint32_t n, uint32_t* SA, uint32_t* buckets,
                             uint32_t t0, uint32_t& row, const forward_plan& plan = {});

// Level 0's stage 1 up to its naming L-scan (names false) or through its
// names (names true), for tests that hold the split scans against the
// one-thread ones (n >= 2): T's counts into buckets, the LMS seeds and the
// L-scan under plan; with names, the S-scan and the names in text order.
// Returns the number of LMS suffixes, with names the number of names
// (SA[n-m..n) then holds the reduced text). SA and buckets[65536..) are
// left as the steps leave them. Threads and memory as
// suffix_sort_last_column's stage 1.
uint32_t level0_stage1(const uint16_t* T, uint32_t n, uint32_t* SA, uint32_t* buckets, const forward_plan& plan,
                       bool names);

}  // namespace bwt16::detail
