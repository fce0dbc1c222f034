#pragma once
// What every level of the induced sorter shares: how an entry of the suffix
// array is marked, the bucket pointers of a level's symbols, and the
// read-ahead of the symbols a scan will need. Level 0 (suffix_sort.cpp) and
// the levels below (reduced_sort.cpp) use them alike.

#include <algorithm>
#include <cstdint>

#include "symbolfile/work_count.h"

namespace bwt16::detail::induce {

// SA entries: a position below 2^30, or empty. Types are never stored but
// recomputed from neighbouring symbols. lms_mark, set when the S-scan of
// stage 1 places an LMS suffix, lets stage 1 pick them out without reading
// the text again.
constexpr uint32_t empty = 0xFFFFFFFFu;
constexpr uint32_t lms_mark = 0x80000000u;
constexpr uint32_t pos_mask = 0x7FFFFFFFu;
constexpr uint32_t prefetch_distance = 64;

template <class Char>
void count_symbols(const Char* T, uint32_t n, uint32_t k, uint32_t* cnt)
{
    std::fill(cnt, cnt + k, 0u);
    for (uint32_t i = 0; i < n; ++i)
        ++cnt[T[i]];
}

// Bucket pointers of T's k symbols into B: each bucket's first slot, or
// one past its last. cnt holds the symbol counts; where it is null (room
// for one table only) the counts are taken again, into B.
template <bool tails, class Char>
void set_buckets(const Char* T, uint32_t n, uint32_t k, const uint32_t* cnt, uint32_t* B)
{
    if (!cnt) {
        count_symbols(T, n, k, B);
        cnt = B;
    }
    uint32_t sum = 0;
    for (uint32_t c = 0; c < k; ++c) {
        uint32_t here = cnt[c];
        sum += here;
        B[c] = tails ? sum : sum - here;
    }
}

// Starts the read of the symbol before entry e, which the scan will need
// shortly: they are random reads. An entry may still change before the scan
// gets there; then the hint is merely wasted. Branch-free, as empty slots
// come and go unpredictably.
template <class Char>
inline void prefetch_preceding(const Char* T, uint32_t n, uint32_t e)
{
    uint32_t j = e & pos_mask;
    j = j < n ? j : 0;
    __builtin_prefetch(&T[j - (j > 0)]);
}

// The L-type scan: suffixes induced left to right from the seeds, which sit
// at bucket tails. Entries read here are L-type or LMS seeds; for both, j-1
// is L-type exactly when T[j-1] >= T[j].
template <class Char>
void induce_l(const Char* T, uint32_t n, uint32_t k, uint32_t* SA, const uint32_t* cnt, uint32_t* B)
{
    BWT16_COUNT(sorter, uint64_t{n} + k);
    set_buckets<false>(T, n, k, cnt, B);
    SA[B[T[n - 1]]++] = n - 1;
    for (uint32_t i = 0; i < n; ++i) {
        if (i + prefetch_distance < n)
            prefetch_preceding(T, n, SA[i + prefetch_distance]);
        uint32_t j = SA[i];
        if (j == empty)
            continue;
        if (j > 0 && T[j - 1] >= T[j])
            SA[B[T[j - 1]]++] = j - 1;
    }
}

// The S-type scan, right to left. It overwrites each seed slot before
// reading it, so seeds need no clearing; the entry at slot i of bucket c is
// S-type exactly when i >= B[c]. With mark_lms, each LMS suffix it places
// carries lms_mark.
template <bool mark_lms, class Char>
void induce_s(const Char* T, uint32_t n, uint32_t k, uint32_t* SA, const uint32_t* cnt, uint32_t* B)
{
    BWT16_COUNT(sorter, uint64_t{n});
    set_buckets<true>(T, n, k, cnt, B);
    for (uint32_t i = n; i-- > 0;) {
        if (i >= prefetch_distance)
            prefetch_preceding(T, n, SA[i - prefetch_distance]);
        uint32_t e = SA[i];
        if (e == empty)
            continue;
        uint32_t j = e & pos_mask;
        if (j == 0)
            continue;
        Char a = T[j - 1], b = T[j];
        if (a < b || (a == b && i >= B[b])) {
            uint32_t entry = j - 1;
            if (mark_lms && j > 1 && T[j - 2] > a)
                entry |= lms_mark;
            SA[--B[a]] = entry;
        }
    }
}

}  // namespace bwt16::detail::induce
