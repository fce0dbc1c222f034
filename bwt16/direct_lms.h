#pragma once
// Level 0's LMS suffixes sorted directly, for noise-like text: where nearly
// every LMS suffix is told apart by its first three symbols, naming the
// LMS substrings by induced scans and sorting the reduced string buys
// nothing but time. They are bucketed by their first symbol and sorted in
// cache by the next two, and the rare ties are settled by comparing the
// suffixes themselves.

#include <cstdint>

#include "bwt16/parallel_scan.h"

namespace bwt16::detail {

// Tries to sort T[0..n)'s LMS suffixes directly (order as suffix_sort's:
// a suffix that is a proper prefix of another sorts first). cnt holds T's
// 65,536 symbol counts. On true: m is the number of LMS positions,
// SA[0..m) holds them in suffix order and lms_count[c] (65,536 entries)
// the number of them that start with symbol c; the rest of SA is
// undefined. On false (the text does not look like noise, or its ties
// took more than a small share of n symbol compares): SA, lms_count and m
// are undefined, and nothing else has changed, so the caller sorts by the
// induced scans from the start. heads (65,536 entries) is scratch.
//
// Memory: SA[0..n) and the two tables are the whole workspace; allocates
// nothing, never fails, never throws. T is only read. Threads: with
// plan.threads > 1 and enough LMS suffixes (team_passes.h's floor), the
// groups are sorted on a team, each thread with its scratch in SA's room
// above the entries (fewer threads where it holds fewer), with the same
// result, a dropped attempt's answer included; else one.
bool direct_lms_sort(const uint16_t* T, uint32_t n, const uint32_t* cnt, uint32_t* SA, uint32_t* heads,
                     uint32_t* lms_count, uint32_t& m, const forward_plan& plan = {});

}  // namespace bwt16::detail
