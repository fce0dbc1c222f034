#include "bwt16/team_passes.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "symbolfile/check.h"
#include "symbolfile/tables.h"

namespace bwt16::detail {

namespace {

constexpr uint32_t alphabet = 65536;
enum : uint8_t { type_l = 0, type_s = 1, type_next = 2 };

// The type of position e (< n) from the first symbol change at or after
// it, looked for below until (e <= until <= n - 1); type_next when
// T[e..until] is one run short of n - 1, the type being then until's.
template <class Char>
uint8_t edge_type(const Char* T, uint32_t n, uint32_t e, uint32_t until)
{
    constexpr uint32_t per_word = 8 / sizeof(Char);
    uint32_t y = e;
    // A word of symbols at a time through a long run.
    for (uint64_t a, b; y + per_word <= until; y += per_word) {
        std::memcpy(&a, T + y, 8);
        std::memcpy(&b, T + y + 1, 8);
        if (a != b)
            break;
    }
    for (; y < until; ++y)
        if (T[y] != T[y + 1])
            return T[y] < T[y + 1] ? type_s : type_l;
    return until + 1 == n ? type_l : type_next;
}

template <class Char>
void block_tops(const Char* T, uint32_t n, uint32_t blocks, uint32_t threads,
                const forward_plan& plan, uint8_t* s_top)
{
    BWT16_ASSERT(blocks >= 1 && blocks <= max_forward_threads && blocks <= n);
    // edge[b]: the type of position hi of block b (b < blocks - 1).
    uint8_t edge[max_forward_threads] = {};
    if (blocks > 1)
        team_for(plan, threads, blocks - 1, [&](uint32_t b, uint32_t) {
            uint32_t e = block_lo(n, blocks, b + 1), until = block_lo(n, blocks, b + 2);
            edge[b] = edge_type(T, n, e, std::min(until, n - 1));
        });
    for (uint32_t b = blocks - 1; b-- > 0;)
        if (edge[b] == type_next)
            edge[b] = edge[b + 1];
    s_top[blocks - 1] = 0;
    for (uint32_t b = 0; b + 1 < blocks; ++b) {
        uint32_t hi = block_lo(n, blocks, b + 1);
        s_top[b] = T[hi - 1] < T[hi] || (T[hi - 1] == T[hi] && edge[b] == type_s);
    }
}

}  // namespace

void lms_block_tops(const uint16_t* T, uint32_t n, uint32_t blocks, uint32_t threads,
                    const forward_plan& plan, uint8_t* s_top)
{
    block_tops(T, n, blocks, threads, plan, s_top);
}

void lms_block_tops(const uint32_t* T, uint32_t n, uint32_t blocks, uint32_t threads,
                    const forward_plan& plan, uint8_t* s_top)
{
    block_tops(T, n, blocks, threads, plan, s_top);
}

namespace {

#ifdef __SSE2__
// The eight symbols v = T[i..i + 8) added to counts: one add where they
// are all the same.
inline void count_eight(const uint16_t* T, uint32_t i, __m128i v, uint32_t* counts)
{
    __m128i first = _mm_set1_epi16(static_cast<short>(T[i]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, first)) == 0xffff) {
        counts[T[i]] += 8;
        return;
    }
    for (uint32_t k = 0; k < 8; ++k)
        ++counts[T[i + k]];
}
#endif

// Adds the counts of T[lo..hi) to counts[0..65536), eight symbols a step.
void add_counts(const uint16_t* T, uint32_t lo, uint32_t hi, uint32_t* counts)
{
    uint32_t i = lo;
#ifdef __SSE2__
    for (; i + 8 <= hi; i += 8)
        count_eight(T, i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(T + i)), counts);
#endif
    for (; i < hi; ++i)
        ++counts[T[i]];
}

// Adds the counts of T[lo..hi) to counts and sets mins[b] for the blocks
// of min_block symbols it covers (lo a multiple of min_block, hi one too
// or the sequence's end).
void add_counts_and_mins(const uint16_t* T, uint32_t lo, uint32_t hi, uint32_t* counts, uint16_t* mins)
{
    uint32_t i = lo, b = lo / min_block;
#ifdef __SSE2__
    // Unsigned order by signed compares, with the top bit flipped.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    for (; i + min_block <= hi; i += min_block, ++b) {
        __m128i least = _mm_set1_epi16(0x7fff);
        for (uint32_t x = i; x < i + min_block; x += 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(T + x));
            least = _mm_min_epi16(least, _mm_xor_si128(v, flip));
            count_eight(T, x, v, counts);
        }
        least = _mm_min_epi16(least, _mm_shuffle_epi32(least, 0x4e));
        least = _mm_min_epi16(least, _mm_shuffle_epi32(least, 0xb1));
        least = _mm_min_epi16(least, _mm_shufflelo_epi16(least, 0xb1));
        mins[b] = static_cast<uint16_t>(static_cast<uint16_t>(_mm_cvtsi128_si32(least)) ^ 0x8000);
    }
#endif
    for (; i < hi; i += min_block, ++b) {
        uint32_t end = std::min(hi, i + min_block);
        uint16_t least = 0xffff;
        for (uint32_t x = i; x < end; ++x) {
            ++counts[T[x]];
            least = std::min(least, T[x]);
        }
        mins[b] = least;
    }
}

}  // namespace

void count_symbols(const uint16_t* T, uint32_t n, uint32_t* buckets, const forward_plan& plan)
{
    if (plan.threads > 1 && team_count(T, n, buckets, plan))
        return;
    std::fill(buckets, buckets + alphabet, 0u);
    add_counts(T, 0, n, buckets);
}

void count_symbols_with_mins(const uint16_t* T, uint32_t n, uint32_t* buckets, uint16_t* mins)
{
    std::fill(buckets, buckets + alphabet, 0u);
    add_counts_and_mins(T, 0, n, buckets, mins);
}

bool team_count_with_mins(const uint16_t* T, uint32_t n, uint32_t* buckets, uint16_t* mins,
                          const forward_plan& plan)
{
    uint32_t t = pass_threads(plan, n);
    if (t < 2)
        return false;
    // Block 0 counts into buckets itself, the others into tables of their
    // own; each block takes whole blocks of mins.
    table<uint32_t> tables = alloc_table<uint32_t>(size_t{t - 1} * alphabet);
    if (!tables)
        return false;
    auto tab = [&](uint32_t b) { return b == 0 ? buckets : tables.get() + size_t{b - 1} * alphabet; };
    uint32_t min_blocks = (n + min_block - 1) / min_block;
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t* counts = tab(b);
        std::fill(counts, counts + alphabet, 0u);
        uint32_t lo = block_lo(min_blocks, t, b) * min_block;
        uint32_t hi = std::min(n, block_lo(min_blocks, t, b + 1) * min_block);
        if (lo < hi)
            add_counts_and_mins(T, lo, hi, counts, mins);
    });
    // The sum, a slice of the alphabet for each block.
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        for (uint32_t c = block_lo(alphabet, t, b), hi = block_lo(alphabet, t, b + 1); c < hi; ++c) {
            uint32_t sum = 0;
            for (uint32_t k = 0; k < t; ++k)
                sum += tab(k)[c];
            buckets[c] = sum;
        }
    });
    return true;
}

bool team_count(const uint16_t* T, uint32_t n, uint32_t* buckets, const forward_plan& plan)
{
    uint32_t t = pass_threads(plan, n);
    if (t < 2)
        return false;
    // Block 0 counts into buckets itself, the others into tables of their own.
    table<uint32_t> tables = alloc_table<uint32_t>(size_t{t - 1} * 2 * alphabet);
    if (!tables)
        return false;
    auto tab = [&](uint32_t b) { return b == 0 ? buckets : tables.get() + size_t{b - 1} * 2 * alphabet; };
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t* even = tab(b);
        uint32_t* odd = even + alphabet;
        std::fill(even, even + 2 * alphabet, 0u);
        uint32_t i = block_lo(n, t, b), hi = block_lo(n, t, b + 1);
        if (i % 2 != 0)  // the block's first position is an odd one
            std::swap(even, odd);
        for (; i + 1 < hi; i += 2) {
            ++even[T[i]];
            ++odd[T[i + 1]];
        }
        if (i < hi)
            ++even[T[i]];
    });
    // The sum, a slice of the alphabet for each block.
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t lo = block_lo(alphabet, t, b), hi = block_lo(alphabet, t, b + 1);
        for (uint32_t c = lo; c < hi; ++c) {
            uint32_t even = 0, odd = 0;
            for (uint32_t k = 0; k < t; ++k) {
                even += tab(k)[c];
                odd += tab(k)[alphabet + c];
            }
            buckets[c] = even + odd;
            buckets[alphabet + c] = odd;
        }
    });
    return true;
}

bool team_low_halves(uint16_t* S, const uint32_t* P, uint32_t n, const forward_plan& plan)
{
    uint32_t t = pass_threads(plan, n);
    if (t < 2)
        return false;
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        for (uint32_t i = block_lo(n, t, b), hi = block_lo(n, t, b + 1); i < hi; ++i)
            S[i] = static_cast<uint16_t>(P[i]);
    });
    return true;
}

bool team_rotate_left(uint16_t* w, uint32_t p, uint32_t s, uint16_t* spare, const forward_plan& plan)
{
    uint32_t t = pass_threads(plan, p);
    if (t < 2)
        return false;
    // Block b of the rotated sequence: spare[lo..hi) = w[lo + s..hi + s),
    // wrapping at p.
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t lo = block_lo(p, t, b), hi = block_lo(p, t, b + 1), cut = std::clamp(p - s, lo, hi);
        if (cut > lo)
            std::memcpy(spare + lo, w + lo + s, 2 * size_t{cut - lo});
        if (hi > cut)
            std::memcpy(spare + cut, w + (cut + s - p), 2 * size_t{hi - cut});
    });
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t lo = block_lo(p, t, b), hi = block_lo(p, t, b + 1);
        std::memcpy(w + lo, spare + lo, 2 * size_t{hi - lo});
    });
    return true;
}

}  // namespace bwt16::detail
