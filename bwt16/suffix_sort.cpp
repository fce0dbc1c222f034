#include "bwt16/suffix_sort.h"

#include <algorithm>

#include "bwt16/reduced_sort.h"
#include "symbolfile/work_count.h"

namespace bwt16::detail {
namespace {

// SA entries: a position below 2^30, or empty. Types are never stored but
// recomputed from neighbouring symbols, so the only extra memory is
// buckets. lms_mark, set when the S-scan of stage 1 places an LMS suffix,
// lets stage 1 pick them out without reading the text again.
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
// one past its last. cnt holds the symbol counts; where it is null (a
// reduced problem short of room) the counts are taken again, into B.
template <bool tails, class Char>
void set_buckets(const Char* T, uint32_t n, uint32_t k, const uint32_t* cnt,
                 uint32_t* B)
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
    for (uint32_t hi = n - 1; hi > 0;) {
        uint32_t count = hi < 64 ? hi : 64;
        uint64_t G = 0, E = 0;
        for (uint32_t b = 0; b < count; ++b) {
            uint32_t i = hi - 1 - b;
            G |= static_cast<uint64_t>(T[i] < T[i + 1]) << b;
            E |= static_cast<uint64_t>(T[i] == T[i + 1]) << b;
        }
        uint64_t X = G | E;
        uint64_t partial = G + X, sum = partial + s_hi;
        uint64_t carry_out = (partial < G) | (sum < partial);  // s(hi-64)
        uint64_t carries = sum ^ G ^ X;                         // bit b: s(hi-b)
        uint64_t S = (carries >> 1) | (carry_out << 63);
        uint64_t valid = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
        // Bit b: position hi-b is S-type and hi-b-1 is L-type.
        uint64_t lms = ((S << 1) | s_hi) & ~S & valid;
        while (lms) {
            visit(hi - static_cast<uint32_t>(__builtin_ctzll(lms)));
            lms &= lms - 1;
        }
        s_hi = (S >> (count - 1)) & 1;
        hi -= count;
    }
}

// Starts the read of the symbols before entry e, which the scan will need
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

// Induces L-type suffixes left to right from the seeds, then S-type suffixes
// right to left. Seeds sit at bucket tails; the S-scan overwrites each seed
// slot before reading it, so seeds need no clearing.
//
// In the S-scan, bucket c's S-type suffixes fill its tail from the right,
// and all of them are placed before the scan reaches the L-type ones, so
// the entry at slot i of bucket c is S-type exactly when i >= B[c].
template <bool mark_lms, class Char>
void induce(const Char* T, uint32_t n, uint32_t k, uint32_t* SA,
            const uint32_t* cnt, uint32_t* B)
{
    BWT16_COUNT(sorter, 2 * uint64_t{n} + k);
    set_buckets<false>(T, n, k, cnt, B);
    SA[B[T[n - 1]]++] = n - 1;
    for (uint32_t i = 0; i < n; ++i) {
        if (i + prefetch_distance < n)
            prefetch_preceding(T, n, SA[i + prefetch_distance]);
        uint32_t j = SA[i];
        if (j == empty)
            continue;
        // Entries here are L-type or LMS seeds; for both, j-1 is L-type
        // exactly when T[j-1] >= T[j].
        if (j > 0 && T[j - 1] >= T[j])
            SA[B[T[j - 1]]++] = j - 1;
    }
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

// cnt holds T's symbol counts on entry and is kept (or is null: see
// set_buckets); B is scratch.
template <class Char>
void sais(const Char* T, uint32_t n, uint32_t k, uint32_t* SA, uint32_t* cnt,
          uint32_t* B)
{
    if (n == 1) {
        SA[0] = 0;
        return;
    }

    // Stage 1: sort the LMS substrings by inducing from unsorted seeds.
    std::fill(SA, SA + n, empty);
    set_buckets<true>(T, n, k, cnt, B);
    uint32_t m = 0;
    each_lms_from_right(T, n, [&](uint32_t j) {
        SA[--B[T[j]]] = j;
        ++m;
    });
    induce<true>(T, n, k, SA, cnt, B);

    // The S-scan placed every LMS suffix with lms_mark. Compact them, in
    // substring order; the store is unconditional (d <= i), so scattered
    // LMS entries cost no mispredicted branches.
    uint32_t d = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t e = SA[i];
        SA[d] = e & pos_mask;
        d += (e != empty) & (e >> 31);
    }

    // Name the substrings. LMS positions are at least two apart, so j/2
    // gives each its own slot in SA[m..n): first its length, then its name.
    // Other slots are never read. The last LMS substring runs into the
    // sentinel and equals no other.
    uint32_t next = n;
    each_lms_from_right(T, n, [&](uint32_t j) {
        SA[m + (j >> 1)] = next - j + 1;
        next = j;
    });
    uint32_t names = 0, prev = empty, prev_len = 0;
    for (uint32_t i = 0; i < m; ++i) {
        uint32_t j = SA[i];
        uint32_t len = SA[m + (j >> 1)];
        bool same = prev != empty && len == prev_len && j + len <= n &&
                    prev + len <= n && std::equal(T + j, T + j + len, T + prev);
        BWT16_COUNT(sorter, len);
        if (!same)
            ++names;
        SA[m + (j >> 1)] = names - 1;
        prev = j;
        prev_len = len;
    }
    // The names in text order become T1 = SA[n-m..n). Each store lands at
    // or above the slot just read (m <= n/2), never on a slot still unread.
    uint32_t dst = n;
    each_lms_from_right(T, n, [&](uint32_t j) { SA[--dst] = SA[m + (j >> 1)]; });

    // Stage 2: sort the reduced problem, recursing while names repeat.
    detail::sort_reduced(SA, n, m, names);

    // Stage 3: map reduced ranks back to LMS positions, seed them in exact
    // order at bucket tails, and induce the whole suffix array.
    dst = n;
    each_lms_from_right(T, n, [&](uint32_t j) { SA[--dst] = j; });  // positions, in text order
    uint32_t* lms = SA + n - m;
    for (uint32_t i = 0; i < m; ++i)
        SA[i] = lms[SA[i]];
    std::fill(SA + m, SA + n, empty);
    set_buckets<true>(T, n, k, cnt, B);
    for (uint32_t i = m; i-- > 0;) {
        uint32_t j = SA[i];
        SA[i] = empty;
        SA[--B[T[j]]] = j;
    }
    induce<false>(T, n, k, SA, cnt, B);
}

}  // namespace

void suffix_sort(const uint16_t* T, uint32_t n, uint32_t* SA, uint32_t* buckets)
{
    if (n == 0)
        return;
    constexpr uint32_t k = 65536;
    count_symbols(T, n, k, buckets);
    sais(T, n, k, SA, buckets, buckets + k);
}

}  // namespace bwt16::detail
