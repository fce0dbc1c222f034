#include "bwt16/suffix_sort.h"

#include <algorithm>
#include <vector>

namespace bwt16 {
namespace {

// SA entries: a position below 2^30, possibly with s_mark, or empty.
// s_mark tells the S-scan an entry is S-type: types are never stored, but
// recomputed from neighbouring symbols, so the only extra memory is buckets.
constexpr uint32_t empty = 0xFFFFFFFFu;
constexpr uint32_t s_mark = 0x80000000u;
constexpr uint32_t pos_mask = 0x7FFFFFFFu;

template <class Char>
void count_symbols(const Char* T, uint32_t n, uint32_t k, uint32_t* cnt)
{
    std::fill(cnt, cnt + k, 0u);
    for (uint32_t i = 0; i < n; ++i)
        ++cnt[T[i]];
}

void bucket_heads(const uint32_t* cnt, uint32_t k, uint32_t* B)
{
    uint32_t sum = 0;
    for (uint32_t c = 0; c < k; ++c) {
        B[c] = sum;
        sum += cnt[c];
    }
}

// One past each bucket's last slot.
void bucket_tails(const uint32_t* cnt, uint32_t k, uint32_t* B)
{
    uint32_t sum = 0;
    for (uint32_t c = 0; c < k; ++c) {
        sum += cnt[c];
        B[c] = sum;
    }
}

// Calls visit(j) for every LMS position j (S-type, preceded by L-type),
// from the right. Position n-1 is L-type: the virtual sentinel after it is
// smaller than every symbol.
template <class Char, class Visit>
void each_lms_from_right(const Char* T, uint32_t n, Visit&& visit)
{
    bool s_next = false;
    for (uint32_t i = n - 1; i-- > 0;) {
        bool s = T[i] < T[i + 1] || (T[i] == T[i + 1] && s_next);
        if (s_next && !s)
            visit(i + 1);
        s_next = s;
    }
}

// Induces L-type suffixes left to right from the seeds, then S-type suffixes
// right to left. Seeds sit at bucket tails; the S-scan overwrites each seed
// slot before reading it, so seeds need no clearing.
template <class Char>
void induce(const Char* T, uint32_t n, uint32_t k, uint32_t* SA,
            const uint32_t* cnt, uint32_t* B)
{
    bucket_heads(cnt, k, B);
    SA[B[T[n - 1]]++] = n - 1;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t e = SA[i];
        if (e == empty)
            continue;
        uint32_t j = e & pos_mask;
        // Entries here are L-type or LMS seeds; for both, j-1 is L-type
        // exactly when T[j-1] >= T[j].
        if (j > 0 && T[j - 1] >= T[j])
            SA[B[T[j - 1]]++] = j - 1;
    }
    bucket_tails(cnt, k, B);
    for (uint32_t i = n; i-- > 0;) {
        uint32_t e = SA[i];
        if (e == empty)
            continue;
        uint32_t j = e & pos_mask;
        if (j == 0)
            continue;
        Char a = T[j - 1], b = T[j];
        if (a < b || (a == b && (e & s_mark)))
            SA[--B[a]] = (j - 1) | s_mark;
    }
}

template <class Char>
void sais(const Char* T, uint32_t n, uint32_t k, uint32_t* SA, uint32_t* cnt,
          uint32_t* B);

// Stage 2: the reduced string T1 = SA[n-m..n) over k1 names, sorted into
// SA[0..m). Its buckets go into SA's free middle when they fit.
void sort_reduced(uint32_t* SA, uint32_t n, uint32_t m, uint32_t k1)
{
    uint32_t* T1 = SA + n - m;
    if (k1 == m) {
        for (uint32_t i = 0; i < m; ++i)
            SA[T1[i]] = i;
        return;
    }
    uint32_t free_slots = n - 2 * m;
    std::vector<uint32_t> heap;
    uint32_t* work;
    if (static_cast<uint64_t>(k1) * 2 <= free_slots) {
        work = SA + m;
    } else {
        heap.resize(static_cast<size_t>(k1) * 2);
        work = heap.data();
    }
    uint32_t* cnt = work;
    uint32_t* B = work + k1;
    count_symbols(T1, m, k1, cnt);
    sais(static_cast<const uint32_t*>(T1), m, k1, SA, cnt, B);
}

// cnt holds T's symbol counts on entry and is kept; B is scratch.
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
    bucket_tails(cnt, k, B);
    uint32_t m = 0;
    each_lms_from_right(T, n, [&](uint32_t j) {
        SA[--B[T[j]]] = j;
        ++m;
    });
    induce(T, n, k, SA, cnt, B);

    // The S-scan induced every S-type suffix with s_mark; an S-type j is
    // LMS exactly when T[j-1] > T[j]. Compact them, in substring order.
    uint32_t d = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t e = SA[i];
        if (e == empty || !(e & s_mark))
            continue;
        uint32_t j = e & pos_mask;
        if (j > 0 && T[j - 1] > T[j])
            SA[d++] = j;
    }

    // Name the substrings. LMS positions are at least two apart, so j/2
    // gives each its own slot in SA[m..n): first its length, then its name.
    // The last LMS substring runs into the sentinel and equals no other.
    std::fill(SA + m, SA + n, empty);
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
        if (!same)
            ++names;
        SA[m + (j >> 1)] = names - 1;
        prev = j;
        prev_len = len;
    }
    uint32_t dst = n;
    for (uint32_t i = n; i-- > m;)
        if (SA[i] != empty)
            SA[--dst] = SA[i];

    // Stage 2: sort the reduced problem, recursing while names repeat.
    sort_reduced(SA, n, m, names);

    // Stage 3: map reduced ranks back to LMS positions, seed them in exact
    // order at bucket tails, and induce the whole suffix array.
    dst = n;
    each_lms_from_right(T, n, [&](uint32_t j) { SA[--dst] = j; });
    uint32_t* lms = SA + n - m;
    for (uint32_t i = 0; i < m; ++i)
        SA[i] = lms[SA[i]];
    std::fill(SA + m, SA + n, empty);
    bucket_tails(cnt, k, B);
    for (uint32_t i = m; i-- > 0;) {
        uint32_t j = SA[i];
        SA[i] = empty;
        SA[--B[T[j]]] = j;
    }
    induce(T, n, k, SA, cnt, B);
    for (uint32_t i = 0; i < n; ++i)
        SA[i] &= pos_mask;
}

}  // namespace

void suffix_sort(const uint16_t* T, uint32_t n, uint32_t* SA)
{
    if (n == 0)
        return;
    constexpr uint32_t k = 65536;
    std::vector<uint32_t> cnt(k), B(k);
    count_symbols(T, n, k, cnt.data());
    sais(T, n, k, SA, cnt.data(), B.data());
}

}  // namespace bwt16
