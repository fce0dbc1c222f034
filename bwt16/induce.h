#pragma once
// What every level of the induced sorter shares: how an entry of the suffix
// array is marked, the bucket pointers of a level's symbols, and the
// read-ahead of the symbols a scan will need. Level 0 (suffix_sort.cpp) and
// the levels below (reduced_sort.cpp) use them alike.

#include <algorithm>
#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The types of a level's positions, 64 at a time (each_lms_from_right),
// the "less" and "equal" bits of a block taken by vector compares where the
// machine has them. The compares give bits in text order, the carry trick
// wants them from the right: one bit reversal.
inline uint64_t reverse_bits(uint64_t x)
{
    x = __builtin_bswap64(x);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    return ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
}

// Bits k of less and equal: T[lo+k] < T[lo+k+1] and T[lo+k] == T[lo+k+1],
// for k < 64. Reads T[lo..lo+64].
inline void compare_block(const uint16_t* T, uint32_t lo, uint64_t& less, uint64_t& equal)
{
#ifdef __SSE2__
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    less = equal = 0;
    for (uint32_t q = 0; q < 64; q += 16) {
        __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(T + lo + q));
        __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(T + lo + q + 1));
        __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(T + lo + q + 8));
        __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(T + lo + q + 9));
        __m128i l0 = _mm_cmplt_epi16(_mm_xor_si128(x0, flip), _mm_xor_si128(y0, flip));
        __m128i l1 = _mm_cmplt_epi16(_mm_xor_si128(x1, flip), _mm_xor_si128(y1, flip));
        __m128i e0 = _mm_cmpeq_epi16(x0, y0), e1 = _mm_cmpeq_epi16(x1, y1);
        uint64_t lq = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(l0, l1)));
        uint64_t eq = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(e0, e1)));
        less |= lq << q;
        equal |= eq << q;
    }
#else
    less = equal = 0;
    for (uint32_t k = 0; k < 64; ++k) {
        less |= static_cast<uint64_t>(T[lo + k] < T[lo + k + 1]) << k;
        equal |= static_cast<uint64_t>(T[lo + k] == T[lo + k + 1]) << k;
    }
#endif
}

// Bits q of less and equal: T[lo+q] < T[lo+q+1] and T[lo+q] == T[lo+q+1],
// for q < 64. Reads T[lo..lo+64]. Names are below 2^31, so the signed
// vector compare orders them right.
inline void compare_block(const uint32_t* T, uint32_t lo, uint64_t& less, uint64_t& equal)
{
    less = equal = 0;
#ifdef __SSE2__
    for (uint32_t q = 0; q < 64; q += 16) {
        const __m128i* x = reinterpret_cast<const __m128i*>(T + lo + q);
        const __m128i* y = reinterpret_cast<const __m128i*>(T + lo + q + 1);
        __m128i x0 = _mm_loadu_si128(x), x1 = _mm_loadu_si128(x + 1);
        __m128i x2 = _mm_loadu_si128(x + 2), x3 = _mm_loadu_si128(x + 3);
        __m128i y0 = _mm_loadu_si128(y), y1 = _mm_loadu_si128(y + 1);
        __m128i y2 = _mm_loadu_si128(y + 2), y3 = _mm_loadu_si128(y + 3);
        __m128i l = _mm_packs_epi16(_mm_packs_epi32(_mm_cmplt_epi32(x0, y0), _mm_cmplt_epi32(x1, y1)),
                                    _mm_packs_epi32(_mm_cmplt_epi32(x2, y2), _mm_cmplt_epi32(x3, y3)));
        __m128i e = _mm_packs_epi16(_mm_packs_epi32(_mm_cmpeq_epi32(x0, y0), _mm_cmpeq_epi32(x1, y1)),
                                    _mm_packs_epi32(_mm_cmpeq_epi32(x2, y2), _mm_cmpeq_epi32(x3, y3)));
        less |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(l))} << q;
        equal |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(e))} << q;
    }
#else
    for (uint32_t q = 0; q < 64; ++q) {
        less |= static_cast<uint64_t>(T[lo + q] < T[lo + q + 1]) << q;
        equal |= static_cast<uint64_t>(T[lo + q] == T[lo + q + 1]) << q;
    }
#endif
}

// Calls visit(j) for every LMS position j (S-type, preceded by L-type),
// from the right. Position n-1 is L-type: the virtual sentinel after it is
// smaller than every symbol.
//
// Types go 64 positions at a time, without a branch per position (on noisy
// data each would be a coin toss for the predictor). s(i) = T[i] < T[i+1],
// or s(i+1) when the two are equal, is carry propagation: with bit b for
// position hi-1-b, G = "less" bits and X = G | "equal" bits, the carry out
// of bit b in G + X + s(hi) is s(hi-1-b).
template <class Char, class Visit>
void each_lms_from_right(const Char* T, uint32_t n, Visit&& visit)
{
    uint64_t s_hi = 0;  // s(hi): n-1 is L-type
    uint32_t hi = n - 1;
    for (; hi >= 64; hi -= 64) {
        uint64_t less, equal;
        compare_block(T, hi - 64, less, equal);
        uint64_t G = reverse_bits(less), X = G | reverse_bits(equal);
        uint64_t partial = G + X, sum = partial + s_hi;
        uint64_t carry_out = (partial < G) | (sum < partial);  // s(hi-64)
        uint64_t S = ((sum ^ G ^ X) >> 1) | (carry_out << 63);  // bit b: s(hi-1-b)
        // Bit b: position hi-b is S-type and hi-b-1 is L-type.
        uint64_t lms = ((S << 1) | s_hi) & ~S;
        while (lms) {
            visit(hi - static_cast<uint32_t>(__builtin_ctzll(lms)));
            lms &= lms - 1;
        }
        s_hi = S >> 63;
    }
    // The last few positions, one at a time from the right.
    for (uint32_t i = hi; i-- > 0;) {
        uint64_t s = T[i] < T[i + 1] || (T[i] == T[i + 1] && s_hi);
        if (s_hi && !s)
            visit(i + 1);
        s_hi = s;
    }
}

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

// The naming scans keep each bucket's pointer and the class of its last
// inducer side by side, BX[2c] and BX[2c+1]: one cache line for both. A
// bucket starts with no class.
constexpr uint32_t no_class = 0xFFFFFFFFu;

template <bool tails>
void set_pairs(uint32_t k, const uint32_t* cnt, uint32_t* BX)
{
    uint32_t sum = 0;
    for (uint32_t c = 0; c < k; ++c) {
        uint32_t here = cnt[c];
        sum += here;
        BX[2 * c] = tails ? sum : sum - here;
        BX[2 * c + 1] = no_class;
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

// The second step of the read-ahead, for a level whose bucket table is far
// larger than the nearest caches: the symbol before entry e, asked for
// prefetch_distance entries ahead, has arrived by now, so the load of its
// bucket pointer starts. Below that size the extra loads cost more than
// they save.
template <class Char>
inline void prefetch_bucket(const Char* T, uint32_t n, const uint32_t* B, uint32_t e)
{
    uint32_t j = e & pos_mask;
    j = j < n ? j : 0;
    __builtin_prefetch(&B[T[j - (j > 0)]]);
}

// Stage 3's start: SA[0..m) holds the reduced suffix array, ranks into
// SA[n-m..n), which lists the LMS positions in text order (m <= n/2, so the
// two don't overlap); each rank becomes its position. The gather reads at
// random, at addresses known ahead.
inline void ranks_to_lms(uint32_t* SA, uint32_t n, uint32_t m)
{
    const uint32_t* lms = SA + n - m;
    for (uint32_t i = 0; i < m; ++i) {
        if (i + prefetch_distance < m)
            __builtin_prefetch(&lms[SA[i + prefetch_distance]]);
        SA[i] = lms[SA[i]];
    }
}

// Stage 3's sorted LMS suffixes: SA[0..m) holds the reduced suffix array
// (ranks of the LMS positions in text order) and becomes the LMS positions
// in suffix order; lms_count (k entries) the number of LMS suffixes in each
// bucket, which tells each one's bucket later without reading its symbol
// again at random.
template <class Char>
void sorted_lms(const Char* T, uint32_t n, uint32_t k, uint32_t m, uint32_t* SA,
                uint32_t* lms_count)
{
    std::fill(lms_count, lms_count + k, 0u);
    uint32_t dst = n;
    each_lms_from_right(T, n, [&](uint32_t j) {  // positions, in text order
        SA[--dst] = j;
        ++lms_count[T[j]];
    });
    ranks_to_lms(SA, n, m);
}

// The L-type scan: suffixes induced left to right from the seeds, which sit
// at bucket tails. Entries read here are L-type or LMS seeds; for both, j-1
// is L-type exactly when T[j-1] >= T[j]. With far, both steps of the
// read-ahead.
template <bool far = false, class Char>
void induce_l(const Char* T, uint32_t n, uint32_t k, uint32_t* SA, const uint32_t* cnt, uint32_t* B)
{
    BWT16_COUNT(sorter, uint64_t{n} + k);
    set_buckets<false>(T, n, k, cnt, B);
    SA[B[T[n - 1]]++] = n - 1;
    for (uint32_t i = 0; i < n; ++i) {
        if (i + prefetch_distance < n)
            prefetch_preceding(T, n, SA[i + prefetch_distance]);
        if (far && i + prefetch_distance / 2 < n)
            prefetch_bucket(T, n, B, SA[i + prefetch_distance / 2]);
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
// carries lms_mark. With far, both steps of the read-ahead.
template <bool mark_lms, bool far = false, class Char>
void induce_s(const Char* T, uint32_t n, uint32_t k, uint32_t* SA, const uint32_t* cnt, uint32_t* B)
{
    BWT16_COUNT(sorter, uint64_t{n});
    set_buckets<true>(T, n, k, cnt, B);
    for (uint32_t i = n; i-- > 0;) {
        if (i >= prefetch_distance)
            prefetch_preceding(T, n, SA[i - prefetch_distance]);
        if (far && i >= prefetch_distance / 2)
            prefetch_bucket(T, n, B, SA[i - prefetch_distance / 2]);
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
