#include "bwt16/rotation_order.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "bwt16/phase_times.h"
#include "bwt16/tie_row.h"
#include "bwt16/suffix_sort.h"
#include "bwt16/team_passes.h"
#include "symbolfile/check.h"
#include "symbolfile/work_count.h"

namespace bwt16::detail {

uint32_t primitive_period(const uint16_t* S, uint32_t n, uint32_t* P)
{
    // P[i] = length of the longest proper border of S[0..i].
    P[0] = 0;
    for (uint32_t i = 1; i < n; ++i) {
        uint32_t b = P[i - 1];
        while (b > 0 && S[i] != S[b]) {
            b = P[b - 1];
            BWT16_COUNT(prelude, 1);
        }
        P[i] = S[i] == S[b] ? b + 1 : b;
        BWT16_COUNT(prelude, 1);
    }
    uint32_t p = n - P[n - 1];
    return n % p == 0 ? p : n;
}

namespace {

#ifdef __SSE2__
// Where w[x..x + 32) holds c (key: c in every lane): bit t of the result
// for w[x + t] == c.
inline uint32_t equal_mask32(const uint16_t* w, uint32_t x, __m128i key)
{
    const __m128i* at = reinterpret_cast<const __m128i*>(w + x);
    __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(at), key);
    __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(at + 1), key);
    __m128i e = _mm_cmpeq_epi16(_mm_loadu_si128(at + 2), key);
    __m128i d = _mm_cmpeq_epi16(_mm_loadu_si128(at + 3), key);
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b))) |
           static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(e, d))) << 16;
}
#endif

// The first x in [from, to) with (w[x] == c) == same, or to: 32 symbols
// to a step, since on noisy data the least symbol is rare and this scan
// reads nearly the whole sequence, and in audio its runs (silence) are
// thousands long.
template <bool same>
uint32_t find_first(const uint16_t* w, uint32_t from, uint32_t to, uint16_t c)
{
    uint32_t x = from;
#ifdef __SSE2__
    const __m128i key = _mm_set1_epi16(static_cast<short>(c));
    for (; x + 32 <= to; x += 32) {
        uint32_t hit = equal_mask32(w, x, key);
        if (!same)
            hit = ~hit;
        if (hit != 0)
            return x + static_cast<uint32_t>(__builtin_ctz(hit));
    }
#endif
    while (x < to && (w[x] == c) != same)
        ++x;
    return x;
}

// The first x in [from, to) with w[x] == c, or to (from < to). With mins
// (count_symbols_with_mins), only blocks whose least symbol is c are read.
uint32_t find_symbol(const uint16_t* w, uint32_t from, uint32_t to, uint16_t c, const uint16_t* mins = nullptr)
{
    if (!mins)
        return find_first<true>(w, from, to, c);
    for (uint32_t x = from; x < to;) {
        uint32_t b = x / min_block, end = std::min(to, (b + 1) * min_block);
        if (mins[b] == c) {
            uint32_t y = find_first<true>(w, x, end, c);
            if (y < end)
                return y;
        }
        x = end;
    }
    return to;
}

// The first x in [from, to) with w[x] != c, or to.
uint32_t find_other(const uint16_t* w, uint32_t from, uint32_t to, uint16_t c)
{
    return find_first<false>(w, from, to, c);
}

// A least rotation starts where a run of the smallest symbol c begins: one
// starting inside a run is larger than the one at the run's start, and one
// starting elsewhere has a larger first symbol. Only those starts are
// candidates. The first candidate at or after x, or p if none: the caller's
// pointers only move forward, so all the skipping costs one pass at most.
uint32_t next_candidate(const uint16_t* w, uint32_t p, uint16_t c, uint32_t x, const uint16_t* mins)
{
    [[maybe_unused]] uint32_t from = x;
    while (x < p) {
        x = find_symbol(w, x, p, c, mins);
        if (x == p || w[x == 0 ? p - 1 : x - 1] != c)
            break;
        x = find_other(w, x, p, c);
    }
    BWT16_COUNT(prelude, std::min(x, p) - std::min(from, p) + 1);
    return std::min(x, p);
}

// The length of the run of c that starts at candidate x (< p), read
// cyclically: below p, as some symbol is not c.
uint32_t run_length(const uint16_t* w, uint32_t p, uint16_t c, uint32_t x)
{
    uint32_t end = find_other(w, x, p, c);
    uint32_t length = end < p ? end - x : p - x + find_other(w, 0, x, c);
    BWT16_COUNT(prelude, length + 1);
    return length;
}

// Given w[q] == c, the least s in [lo, q] with w[s..q] all c: eight
// symbols a step back.
uint32_t run_back(const uint16_t* w, uint32_t lo, uint32_t q, uint16_t c)
{
    uint32_t s = q;
#ifdef __SSE2__
    const __m128i key = _mm_set1_epi16(static_cast<short>(c));
    for (; s >= lo + 8; s -= 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + s - 8));
        unsigned other = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, key))) ^ 0xffffu;
        if (other != 0)  // the last symbol in w[s - 8..s) that is not c
            return s - 8 + static_cast<uint32_t>(31 - __builtin_clz(other)) / 2 + 1;
    }
#endif
    while (s > lo && w[s - 1] == c)
        --s;
    return s;
}

// From a rival's run this long on, next_run looks for a longer one by a
// probe rather than candidate by candidate.
constexpr uint32_t probe_least = 64;

// The first candidate at or after x whose run of c is at least `longer`
// symbols long, or p; `length` receives that run's length (0 for p). A
// shorter run loses where it ends to the one it is measured against, so
// the caller passes the rival's. A run of that length starting in
// [x, x + longer) covers w[x + longer - 1]: one symbol there that is not
// c passes over all those starts at once (silence against code's short
// runs of zeros), and where it is c, only the run through it is measured.
// Against short runs the scans' wide steps go faster.
uint32_t next_run(const uint16_t* w, uint32_t p, uint16_t c, uint32_t x, uint32_t longer,
                  const uint16_t* mins, uint32_t& length)
{
    while (x < p) {
        if (longer >= probe_least && x + longer - 1 < p) {
            uint32_t q = x + longer - 1;
            BWT16_COUNT(prelude, 1);
            if (w[q] != c) {
                x = q + 1;
                continue;
            }
            // Only the run through q can start a long enough one here. x
            // always follows a symbol that is not c (a run's end, a
            // mismatch, or the rival's run, which ends before q), so that
            // run starts at or after x.
            uint32_t start = run_back(w, x, q, c);
            BWT16_COUNT(prelude, q - start);
            BWT16_ASSERT(w[start == 0 ? p - 1 : start - 1] != c);
            length = run_length(w, p, c, start);
            if (length >= longer)
                return start;
            x = start + length + 1;
            continue;
        }
        x = next_candidate(w, p, c, x, mins);
        if (x == p)
            break;
        length = run_length(w, p, c, x);
        if (length >= longer)
            return x;
        x += length + 1;
    }
    length = 0;
    return p;
}

// Given w[a] == w[b], how far the match goes on from there (at least 1):
// long matches go sixteen, then four symbols at a time while neither side
// wraps and the match stays under p symbols in all (k already matched).
uint32_t match_run(const uint16_t* w, uint32_t p, uint32_t a, uint32_t b, uint32_t k)
{
    BWT16_ASSERT(w[a] == w[b] && k < p);
    uint32_t room = p - std::max(a, b);
    room = std::min(room, p - k);
    uint32_t m = 1;
#ifdef __SSE2__
    for (; m + 16 <= room; m += 16) {
        const __m128i* x = reinterpret_cast<const __m128i*>(w + a + m);
        const __m128i* y = reinterpret_cast<const __m128i*>(w + b + m);
        __m128i lo = _mm_cmpeq_epi16(_mm_loadu_si128(x), _mm_loadu_si128(y));
        __m128i hi = _mm_cmpeq_epi16(_mm_loadu_si128(x + 1), _mm_loadu_si128(y + 1));
        if (_mm_movemask_epi8(_mm_and_si128(lo, hi)) != 0xffff)
            break;
    }
#endif
    while (m + 4 <= room) {
        uint64_t x, y;
        std::memcpy(&x, w + a + m, 8);
        std::memcpy(&y, w + b + m, 8);
        if (x != y)
            break;
        m += 4;
    }
    BWT16_COUNT(prelude, m);
    return m;
}

// One step of the two-candidate narrowing of rotations i and j, matched
// for k symbols: where they agree at k, k grows past the run that agrees
// and 0 comes back; else the larger of the two is ruled out: 1 for i, 2
// for j.
inline int narrowing_step(const uint16_t* w, uint32_t p, uint32_t i, uint32_t j, uint32_t& k)
{
    uint32_t a = i + k, b = j + k;
    if (a >= p)
        a -= p;
    if (b >= p)
        b -= p;
    if (w[a] == w[b]) {
        k += match_run(w, p, a, b, k);
        return 0;
    }
    return w[a] > w[b] ? 1 : 2;
}

}  // namespace

least_rotation_result least_rotation(const uint16_t* w, uint32_t p)
{
    // A plain loop on the value, which the compiler turns into wide
    // compares; std::min_element tracks a position and goes one by one.
    uint16_t c = 0xffff;
    for (uint32_t x = 0; x < p; ++x)
        c = std::min(c, w[x]);
    return least_rotation(w, p, c);
}

least_rotation_result least_rotation(const uint16_t* w, uint32_t p, uint16_t c)
{
    return least_rotation(w, p, c, nullptr);
}

least_rotation_result least_rotation(const uint16_t* w, uint32_t p, uint16_t c, const uint16_t* mins)
{
    if (p <= 1)
        return {0, 0};
    BWT16_ASSERT(std::find(w, w + p, c) != w + p);
    uint32_t li, lj;
    uint32_t i = next_run(w, p, c, 0, 1, mins, li);
    if (i == p)
        return {0, 1};  // no run starts: every symbol is c

    // Two candidates i and j and a matched length k: a mismatch at k rules
    // out the larger candidate and the k starts after it. A match of all p
    // symbols means rotations i and j are the same: w is periodic.
    // Each candidate's run of c is measured once: where two runs differ,
    // the shorter loses where it ends, without reading the longer again
    // (the one kept, a long silence, would be read for every rival), and
    // a candidate is only taken where its run is at least its rival's.
    uint32_t j = next_run(w, p, c, i + 1, li, mins, lj);
    uint32_t k = 0;
    while (i < p && j < p && k < p) {
        BWT16_ASSERT(i != j);
        int out;
        if (k == 0 && li != lj) {
            k = std::min(li, lj);
            out = li < lj ? 1 : 2;
        } else {
            k = std::max(k, li);
            out = narrowing_step(w, p, i, j, k);
            if (out == 0)
                continue;
        }
        BWT16_COUNT(prelude, 1);
        if (out == 1)
            i = next_run(w, p, c, i + k + 1, lj, mins, li);
        else
            j = next_run(w, p, c, j + k + 1, li, mins, lj);
        if (i == j)
            j = next_run(w, p, c, j + 1, li, mins, lj);
        k = 0;
    }
    uint32_t shift = k == p ? (i > j ? i - j : j - i) : 0;
    BWT16_ASSERT(k <= p);
    return {std::min(i, j), shift};
}

namespace {

// Rotates w[0..p) left by s (0 < s < p), with room for p / 2 symbols at
// spare: the shorter side waits there while the longer one moves, so every
// symbol is copied once or twice, in long sequential runs.
void rotate_left(uint16_t* w, uint32_t p, uint32_t s, uint16_t* spare)
{
    if (s <= p - s) {
        std::memcpy(spare, w, 2 * size_t{s});
        std::memmove(w, w + s, 2 * size_t{p - s});
        std::memcpy(w + (p - s), spare, 2 * size_t{s});
    } else {
        std::memcpy(spare, w + s, 2 * size_t{p - s});
        std::memmove(w + (p - s), w, 2 * size_t{s});
        std::memcpy(w, spare, 2 * size_t{p - s});
    }
}

// For S = w^k (k >= 2), the row at which sort_rotations leaves rotation 0
// among its k identical rotations (tie_row.h). S[p..n) only holds copies of
// S[0..p) and lends its bytes to the selection's tree; it is rebuilt after.
// Pre: P[0..p) holds the rotation order of u, w rotated left by s.
// Overwrites P.
uint32_t row_of_rotation_zero(uint16_t* S, uint32_t n, uint32_t p, uint32_t s, uint32_t* P)
{
    // Rank of each rotation of u into P[p..2p); rotation x of S is rotation
    // x - s (mod p) of u. Then P[x] = rank of x for x < p, replicated.
    // p <= n/2, so both halves fit.
    BWT16_ASSERT(p >= 1 && n % p == 0 && p <= n / 2 && s < p);
    for (uint32_t i = 0; i < p; ++i)
        P[p + P[i]] = i;
    std::copy(P + 2 * p - s, P + 2 * p, P);
    std::copy(P + p, P + 2 * p - s, P + s);
    for (uint32_t x = p; x < n; ++x)
        P[x] = P[x - p];

    auto* spare = reinterpret_cast<unsigned char*>(S + p);
    size_t spare_bytes = 2 * size_t{n - p};
    size_t skew = (4 - reinterpret_cast<uintptr_t>(spare) % 4) % 4;
    spare_bytes = spare_bytes > skew ? spare_bytes - skew : 0;
    tie_row_result row = tie_row(P, n, 0, spare + skew, spare_bytes, default_handover(n));
    BWT16_ASSERT(row.index < n);
    if (row.scratch_used)
        for (uint32_t x = p; x < n; ++x)
            S[x] = S[x - p];
    return row.index;
}

}  // namespace

namespace {

// The last column of the Lyndon word S[0..n) written over S, straight from
// the sorter's final scans; returns the row of rotation t0.
int32_t last_column_in_place(uint16_t* S, uint32_t n, uint32_t* P, uint32_t* buckets, uint32_t t0,
                             const forward_plan& plan)
{
    uint32_t row = 0;
    suffix_sort_last_column(S, n, P, buckets, t0, row, plan);
    double t = BWT16_PHASE_START();
    if (!team_low_halves(S, P, n, plan))
        for (uint32_t i = 0; i < n; ++i)
            S[i] = static_cast<uint16_t>(P[i]);
    t = BWT16_PHASE_END(phase_last_column, t);
    return static_cast<int32_t>(row);
}

}  // namespace

least_rotated rotate_to_least(uint16_t* S, uint32_t n, uint32_t* P, uint32_t* buckets,
                              const forward_plan& plan)
{
    // One pass finds the least rotation and, if two rotations are the same,
    // a shift under which S is invariant; the primitive period divides
    // gcd(shift, n), and only that prefix needs a border table.
    // The symbol counts come first: they do not change under rotation, so
    // the sorter takes them as they are, and they name the least symbol,
    // where every candidate for the least rotation starts.
    // The count also keeps each block's least symbol, in P until the
    // search is done, so that the search skips the blocks without the
    // least symbol: all but a few on text and noise. The search then
    // reads so little that it stays on one thread.
    uint16_t* mins = reinterpret_cast<uint16_t*>(P);
    if (plan.threads <= 1 || !team_count_with_mins(S, n, buckets, mins, plan))
        count_symbols_with_mins(S, n, buckets, mins);
    uint16_t least_symbol = 0;
    while (buckets[least_symbol] == 0)
        ++least_symbol;
    least_rotation_result least = least_rotation(S, n, least_symbol, mins);
    uint32_t p = n;
    if (least.self_shift != 0)
        p = primitive_period(S, std::gcd(least.self_shift, n), P);
    uint32_t s = least.start % p;

    // Rotated left by s, S = u^k with u the least rotation of its root: a
    // Lyndon word, whose suffixes sort as its rotations do.
    if (s != 0 && !team_rotate_left(S, n, s, reinterpret_cast<uint16_t*>(P), plan))
        rotate_left(S, n, s, reinterpret_cast<uint16_t*>(P));
    return {p, s};
}

rotated_order rotation_order(uint16_t* S, uint32_t n, uint32_t* P, uint32_t* buckets,
                             bool last_column, const forward_plan& plan)
{
    if (n == 0)
        return {0, 0, last_column};
    double t = BWT16_PHASE_START();
    auto [p, s] = rotate_to_least(S, n, P, buckets, plan);
    t = BWT16_PHASE_END(phase_rotation, t);
    // Rotation 0 of the original is rotation t0 of the rotated sequence.
    uint32_t t0 = s == 0 ? 0 : n - s;
    if (p == n && last_column)
        return {last_column_in_place(S, n, P, buckets, t0, plan), s, true};
    suffix_sort(S, p, P, buckets);
    if (p == n) {
        uint32_t row = static_cast<uint32_t>(std::find(P, P + n, t0) - P);
        return {static_cast<int32_t>(row), s, false};
    }

    uint32_t k = n / p;
    uint32_t row = row_of_rotation_zero(S, n, p, s, P);
    suffix_sort(S, p, P, buckets);
    // Row group i holds the k copies q, q+p, ... of the i-th rotation q of u.
    // Fill from the last group back so that no unread entry is overwritten.
    for (uint32_t i = p; i-- > 0;) {
        uint32_t q = P[i];
        for (uint32_t j = 0; j < k; ++j)
            P[i * k + j] = q + j * p;
    }
    // t0 is copy t0 / p of its group; it goes where the quicksort leaves it.
    std::swap(P[row - row % k + t0 / p], P[row]);
    return {static_cast<int32_t>(row), s, false};
}

}  // namespace bwt16::detail
