#pragma once
// What every level of the induced sorter shares: how an entry of the suffix
// array is marked, the bucket pointers of a level's symbols, and the
// read-ahead of the symbols a scan will need. Level 0 (suffix_sort.cpp) and
// the levels below (reduced_sort.cpp) use them alike.

#include <algorithm>
#include <cstdint>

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

}  // namespace bwt16::detail::induce
