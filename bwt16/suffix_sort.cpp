#include "bwt16/suffix_sort.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "bwt16/induce.h"
#include "bwt16/phase_times.h"
#include "bwt16/reduced_sort.h"
#include "symbolfile/check.h"
#include "symbolfile/work_count.h"
#ifdef BWT16_PHASE_TIMES
#include <chrono>
#endif

namespace bwt16::detail {
namespace {

using namespace induce;

// Level 0: the 16-bit symbols themselves, 65,536 buckets, with steps tuned
// for this alphabet; the levels below are reduced_sort.cpp's.
constexpr uint32_t level0_k = 65536;

// Level 0's types, 64 positions at a time (level0_each_lms_from_right), with
// the "less" and "equal" bits of a block taken 16 at a time by vector
// compares where the machine has them. The compares give bits in text
// order, the carry trick wants them from the right: one bit reversal.
inline uint64_t reverse_bits(uint64_t x)
{
    x = __builtin_bswap64(x);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    return ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
}

// Bits k of less and equal: T[lo+k] < T[lo+k+1] and T[lo+k] == T[lo+k+1],
// for k < 64. Reads T[lo..lo+64].
inline void level0_compare_block(const uint16_t* T, uint32_t lo, uint64_t& less, uint64_t& equal)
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

// Calls visit(j) for every LMS position j (S-type, preceded by L-type),
// from the right. Position n-1 is L-type: the virtual sentinel after it is
// smaller than every symbol.
//
// Types go 64 positions at a time, without a branch per position (on noisy
// data each would be a coin toss for the predictor). s(i) = T[i] < T[i+1],
// or s(i+1) when the two are equal, is carry propagation: with bit b for
// position hi-1-b, G = "less" bits and X = G | "equal" bits, the carry out
// of bit b in G + X + s(hi) is s(hi-1-b).
template <class Visit>
void level0_each_lms_from_right(const uint16_t* T, uint32_t n, Visit&& visit)
{
    uint64_t s_hi = 0;  // s(hi): n-1 is L-type
    uint32_t hi = n - 1;
    for (; hi >= 64; hi -= 64) {
        uint64_t less, equal;
        level0_compare_block(T, hi - 64, less, equal);
        uint64_t G = reverse_bits(less), X = G | reverse_bits(equal);
        uint64_t partial = G + X, sum = partial + s_hi;
        uint64_t carry_out = (partial < G) | (sum < partial);
        uint64_t S = ((sum ^ G ^ X) >> 1) | (carry_out << 63);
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

// Stage 1 names the LMS substrings while it sorts them (as in Bingmann,
// Fischer and Osipov's external induced sorting, 2013): entries that sort
// equal so far form classes, contiguous in SA, and two entries placed one
// after the other in a bucket are equal exactly when their inducers were,
// which each bucket's class of its last inducer tells. One bit of the
// entry, boundary, records it: in the L-scan, "differs from the entry on
// my left"; in the S-scan, "differs from the entry on my right" (each the
// side the bucket fills from). Positions stay below 2^30.
constexpr uint32_t boundary = 0x40000000u;
constexpr uint32_t name_pos_mask = 0x3FFFFFFFu;
constexpr uint32_t no_class = 0xFFFFFFFFu;

// Stage 1's seeds: every LMS position at its bucket's tail, in text order
// from the right; returns their count m. Seeds of one bucket are equal (an
// LMS prefix of one symbol), so only the leftmost of each carries the
// boundary.
uint32_t level0_seed_lms(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                         uint32_t* B)
{
    std::fill(SA, SA + n, empty);
    set_buckets<true>(T, n, level0_k, cnt, B);
    uint32_t m = 0;
    level0_each_lms_from_right(T, n, [&](uint32_t j) {
        SA[--B[T[j]]] = j;
        ++m;
    });
    for (uint32_t c = 0, tail = 0; c < level0_k; ++c) {
        tail += cnt[c];
        if (B[c] != tail)
            SA[B[c]] |= boundary;
    }
    return m;
}

// The naming scans keep each bucket's pointer and the class of its last
// inducer side by side, BX[2c] and BX[2c+1]: one cache line for both.
template <bool tails>
void level0_set_pairs(const uint32_t* cnt, uint32_t* BX)
{
    uint32_t sum = 0;
    for (uint32_t c = 0; c < level0_k; ++c) {
        uint32_t here = cnt[c];
        sum += here;
        BX[2 * c] = tails ? sum : sum - here;
        BX[2 * c + 1] = no_class;
    }
}

// The start of entry e's look-ahead in the naming scans, where the
// boundary bit must not hide the position.
inline void prefetch_named(const uint16_t* T, uint32_t n, uint32_t e)
{
    uint32_t j = e & name_pos_mask;
    j = j < n ? j : 0;
    __builtin_prefetch(&T[j - (j > 0)]);
}

// Stage 1's L-type scan with names: cls is the class of the entry just
// read, counted up at each boundary. n-1 is its bucket's first entry and
// alone in its class, that of the sentinel's suffix.
void level0_name_l(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                   uint32_t* BX)
{
    BWT16_COUNT(sorter, uint64_t{n} + level0_k);
    level0_set_pairs<false>(cnt, BX);
    SA[BX[2 * T[n - 1]]++] = (n - 1) | boundary;
    uint32_t cls = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (i + prefetch_distance < n)
            prefetch_named(T, n, SA[i + prefetch_distance]);
        uint32_t e = SA[i];
        if (e == empty)
            continue;
        cls += (e >> 30) & 1;
        uint32_t j = e & name_pos_mask;
        if (j > 0 && T[j - 1] >= T[j]) {
            uint32_t* bx = BX + 2 * T[j - 1];
            uint32_t differs = bx[1] != cls;
            bx[1] = cls;
            SA[bx[0]++] = (j - 1) | (differs << 30);
        }
    }
}

// Stage 1's S-type scan with names, right to left. Between the entry read
// and the one read before it (on its right) there is a boundary when that
// one is L-type and says so, or when both are S-type and this one says
// so, or when only that one is S-type. LMS suffixes are placed with
// lms_mark. The scan meets them in final order, from the right: each goes
// to the next free slot from SA's end, which the scan has passed, with
// lms_mark when a boundary lies between it and the LMS entry on its right.
// So SA[n-m..n) ends with the LMS positions in substring order.
void level0_name_s(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                   uint32_t* BX)
{
    BWT16_COUNT(sorter, uint64_t{n});
    level0_set_pairs<true>(cnt, BX);
    uint32_t cls = 0, right_s = 0, right_flag = 1, since = 1, dst = n;
    for (uint32_t i = n; i-- > 0;) {
        if (i >= prefetch_distance)
            prefetch_named(T, n, SA[i - prefetch_distance]);
        uint32_t e = SA[i];
        uint32_t j = e & name_pos_mask, flag = (e >> 30) & 1;
        uint16_t b = T[j];
        uint32_t here_s = i >= BX[2 * b];
        uint32_t step = right_s ? (here_s ? flag : 1) : right_flag;
        cls += step;
        since |= step;
        right_s = here_s;
        right_flag = flag;
        if (e >> 31) {  // LMS: dst > i, or the slot just read
            SA[--dst] = j | (since << 31);
            since = 0;
        }
        if (j == 0)
            continue;
        uint16_t a = T[j - 1];
        if (a < b || (a == b && here_s)) {
            uint32_t* bx = BX + 2 * a;
            uint32_t differs = bx[1] != cls;
            bx[1] = cls;
            uint32_t entry = (j - 1) | (differs << 30);
            if (j > 1 && T[j - 2] > a)
                entry |= lms_mark;
            SA[--bx[0]] = entry;
        }
    }
}

// The sorted LMS positions of SA[n-m..n), each marked when it differs from
// the next, named in order and left in text order as T1 = SA[n-m..n);
// returns the number of names. They are first moved to SA[0..m) (m <= n/2:
// the two don't overlap). LMS positions are at least two apart, so j/2
// gives each its own slot in SA[m..n) on the way.
uint32_t level0_names_to_text(const uint16_t* T, uint32_t n, uint32_t m, uint32_t* SA)
{
    BWT16_ASSERT(m <= n / 2);
    std::copy(SA + n - m, SA + n, SA);
    uint32_t names = 0;
    for (uint32_t i = 0; i < m; ++i) {
        uint32_t e = SA[i];
        SA[m + ((e & name_pos_mask) >> 1)] = names;
        names += e >> 31;
    }
    // Each store lands at or above the slot just read (m <= n/2), never on
    // a slot still unread.
    uint32_t dst = n;
    level0_each_lms_from_right(T, n, [&](uint32_t j) { SA[--dst] = SA[m + (j >> 1)]; });
    return names;
}

// Stage 3's seeds: SA[0..m) holds the reduced suffix array; maps its ranks
// back to LMS positions and places them, in exact order, at their bucket
// tails, every other slot empty. Sorted LMS suffixes go bucket by bucket,
// so counting them per bucket on the way (into B's second half) tells each
// one's bucket without reading its symbol again at random.
void level0_seed_sorted(const uint16_t* T, uint32_t n, uint32_t m, uint32_t* SA,
                        const uint32_t* cnt, uint32_t* B)
{
    uint32_t* lms_count = B + level0_k;
    std::fill(lms_count, lms_count + level0_k, 0u);
    uint32_t dst = n;
    level0_each_lms_from_right(T, n, [&](uint32_t j) {  // positions, in text order
        SA[--dst] = j;
        ++lms_count[T[j]];
    });
    // The gather reads at random, at addresses known ahead.
    uint32_t* lms = SA + n - m;
    for (uint32_t i = 0; i < m; ++i) {
        if (i + prefetch_distance < m)
            __builtin_prefetch(&lms[SA[i + prefetch_distance]]);
        SA[i] = lms[SA[i]];
    }
    std::fill(SA + m, SA + n, empty);
    set_buckets<true>(T, n, level0_k, cnt, B);
    // Each store lands at or above the slot it came from.
    uint32_t i = m;
    for (uint32_t c = level0_k; c-- > 0;) {
        uint32_t tail = B[c];
        for (uint32_t r = lms_count[c]; r > 0; --r) {
            uint32_t j = SA[--i];
            SA[i] = empty;
            SA[--tail] = j;
        }
    }
}

// The final scans that write the last column (Okanohara and Sadakane,
// "A linear-time Burrows-Wheeler transform using induced sorting", 2009):
// the S-scan reads every slot once, right to left, after the L-scan has
// placed all L-type suffixes; once it has read entry j and induced from
// it, nothing needs j again, so the slot takes j's preceding symbol T[j-1]
// (T[n-1] for j = 0) with column_mark. The L-scan leaves its entries as
// they are: writing them there would dirty every line twice. The row of t0
// is noted when t0 is placed; placements by the scans are final.
constexpr uint32_t column_mark = 0x80000000u;

// L-type scan, as induce_l, noting the row of t0.
void level0_column_l(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                     uint32_t* B, uint32_t t0, uint32_t& row)
{
    BWT16_COUNT(sorter, uint64_t{n} + level0_k);
    set_buckets<false>(T, n, level0_k, cnt, B);
    uint32_t slot = B[T[n - 1]]++;
    SA[slot] = n - 1;
    row = n - 1 == t0 ? slot : row;
    for (uint32_t i = 0; i < n; ++i) {
        if (i + prefetch_distance < n)
            prefetch_preceding(T, n, SA[i + prefetch_distance]);
        uint32_t j = SA[i];
        if (j == empty)
            continue;
        if (j > 0 && T[j - 1] >= T[j]) {
            slot = B[T[j - 1]]++;
            SA[slot] = j - 1;
            row = j - 1 == t0 ? slot : row;
        }
    }
}

// S-type scan, right to left: induces as induce_s and leaves each
// slot holding its row's last-column symbol. Slots right of the scan are
// marked; every slot it reads holds a position (all S-type slots are
// written before the scan reaches them).
void level0_column_s(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                     uint32_t* B, uint32_t t0, uint32_t& row)
{
    BWT16_COUNT(sorter, uint64_t{n});
    set_buckets<true>(T, n, level0_k, cnt, B);
    for (uint32_t i = n; i-- > 0;) {
        if (i >= prefetch_distance)
            prefetch_preceding(T, n, SA[i - prefetch_distance]);
        uint32_t j = SA[i];
        if (j == 0) {
            SA[i] = column_mark | T[n - 1];
            continue;
        }
        uint16_t a = T[j - 1], b = T[j];
        if (a < b || (a == b && i >= B[b])) {
            uint32_t slot = --B[a];
            SA[slot] = j - 1;
            row = j - 1 == t0 ? slot : row;
        }
        SA[i] = column_mark | a;
    }
}

// The whole level-0 sort; cnt holds T's symbol counts, B (2 * level0_k
// entries) is scratch. With
// a row to fill, the last column in place of the suffix array (see
// level0_column_l).
void level0_sort(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt, uint32_t* B,
                 uint32_t t0 = 0, uint32_t* row = nullptr, const forward_plan& plan = {})
{
    if (n == 1) {
        SA[0] = row ? column_mark | T[0] : 0;
        if (row)
            *row = 0;
        return;
    }
    double t = BWT16_PHASE_START();
    uint32_t m = level0_seed_lms(T, n, SA, cnt, B);
    t = BWT16_PHASE_END(phase_seed1, t);
    level0_name_l(T, n, SA, cnt, B);
    t = BWT16_PHASE_END(phase_induce_l1, t);
    level0_name_s(T, n, SA, cnt, B);
    t = BWT16_PHASE_END(phase_induce_s1, t);
    t = BWT16_PHASE_END(phase_compact, t);
    uint32_t names = level0_names_to_text(T, n, m, SA);
    t = BWT16_PHASE_END(phase_name, t);
    sort_reduced(SA, n, m, names);
    t = BWT16_PHASE_END(phase_reduced, t);
    level0_seed_sorted(T, n, m, SA, cnt, B);
    t = BWT16_PHASE_END(phase_seed3, t);
    if (row && parallel_column_scans(T, n, SA, cnt, B, t0, *row, plan)) {
        t = BWT16_PHASE_START();  // the scans timed themselves
    } else if (row) {
        level0_column_l(T, n, SA, cnt, B, t0, *row);
        t = BWT16_PHASE_END(phase_induce_l3, t);
        level0_column_s(T, n, SA, cnt, B, t0, *row);
    } else {
        induce_l(T, n, level0_k, SA, cnt, B);
        t = BWT16_PHASE_END(phase_induce_l3, t);
        induce_s<false>(T, n, level0_k, SA, cnt, B);
    }
    t = BWT16_PHASE_END(phase_induce_s3, t);
}

}  // namespace

#ifdef BWT16_PHASE_TIMES
double phase_seconds[phase_count];
double phase_clock()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
#endif

void suffix_sort(const uint16_t* T, uint32_t n, uint32_t* SA, uint32_t* buckets)
{
    if (n == 0)
        return;
    count_symbols(T, n, level0_k, buckets);
    level0_sort(T, n, SA, buckets, buckets + level0_k);
}

void suffix_sort_last_column(const uint16_t* T, uint32_t n, uint32_t* SA, uint32_t* buckets,
                             uint32_t t0, uint32_t& row, const forward_plan& plan)
{
    row = 0;
    if (n == 0)
        return;
    count_symbols(T, n, level0_k, buckets);
    level0_sort(T, n, SA, buckets, buckets + level0_k, t0, &row, plan);
}

}  // namespace bwt16::detail
