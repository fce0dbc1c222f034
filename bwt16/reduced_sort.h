#pragma once
// The suffix sorter's levels below the first: the reduced problems of
// induced sorting, over integer names.

#include <cstdint>

#include "bwt16/parallel_scan.h"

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
// their bucket pointers in their own suffix array's slots. On one thread
// it allocates nothing. On a team, the seeding of a level of at most 2^18
// names takes a table of its names for each thread, and stage 3's seeding
// of a level with bucket arrays a buffer of the seeds' symbols, each at
// most 1 MiB a thread, in free slots beside the level where they have
// room, else allocated for the pass (refused: the pass runs on one thread).
// Never fails, never throws.
//
// Threads: the caller's, and for the levels' plain passes (seeds' clearing,
// stage 1's and stage 3's seeds, LMS compaction, lengths and names, names
// to text order, ranks to positions) up to plan.threads - 1 started for
// each pass, one for every plan.pass_block positions at least
// (team_passes.h's default floor where 0); a thread the system refuses
// means a smaller team. The result is the one-thread result on every team.
// plan.reduced_team, where given,
// receives the most threads a level's pass ran on. The default plan: one
// thread, nothing started.
void sort_reduced(uint32_t* SA, uint32_t n, uint32_t m, uint32_t k1, const forward_plan& plan = {});

}  // namespace bwt16::detail
