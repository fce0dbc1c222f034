#include "bwt16/reduced_sort.h"

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>

#include "bwt16/induce.h"
#include "bwt16/team_passes.h"
#include "symbolfile/check.h"
#include "symbolfile/work_count.h"

// Per-pass timers for profiling, printed to stderr: build with
// -DBWT16_REDUCED_TIMES. Off in every normal build.
#ifdef BWT16_REDUCED_TIMES
#include <chrono>
#include <cstdio>
#define REDUCED_TIMED(label, ...)                                                            \
    do {                                                                                     \
        auto reduced_t0 = std::chrono::steady_clock::now();                                 \
        __VA_ARGS__;                                                                         \
        std::fprintf(stderr, "%-24s n %10u %8.2f ms\n", label, n,                           \
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - \
                                                               reduced_t0).count());         \
    } while (0)
#else
#define REDUCED_TIMED(label, ...) __VA_ARGS__
#endif

// Induced sorting of reduced problems (levels >= 1) over 32-bit names, in
// two forms. Where a level's buckets fit in the free middle of the position
// table, they are kept there as arrays, the fast form. Where they don't
// (half the positions LMS and names repeating: interleaved channels, (key,
// value) records), the level keeps no bucket array at all, after Nong's
// "Practical linear-time O(1)-workspace suffix sorting for constant
// alphabets" (2013): each name is renamed to a slot of its own bucket, and
// the bucket's moving pointer lives in that slot until the bucket fills.

namespace bwt16::detail {
namespace {

using namespace induce;

// Free slots beyond a level's own middle: the middles of the levels above,
// which they leave untouched until this level returns, but for the symbol
// counts they keep. A level puts its bucket arrays in its middle where
// they fit, else here; the level below it gets the larger stretch of what
// stays free.
struct spare_room {
    uint32_t* at;
    uint32_t size;
};

spare_room larger(spare_room a, spare_room b) { return a.size >= b.size ? a : b; }

// Where a level's tables of need slots go: its middle where they fit, else
// the spare room, else nowhere (null). below: what the level below may use
// while this one keeps the first kept slots of its tables.
uint32_t* place_tables(spare_room middle, spare_room spare, uint64_t need, uint32_t kept,
                       spare_room& below)
{
    if (need <= middle.size) {
        below = larger({middle.at + kept, middle.size - kept}, spare);
        return middle.at;
    }
    if (need <= spare.size) {
        below = larger({spare.at + kept, spare.size - kept}, middle);
        return spare.at;
    }
    return nullptr;
}

void sort_level(uint32_t* SA, uint32_t n, uint32_t m, uint32_t k1, spare_room spare,
                const forward_plan& plan);

// ---------------------------------------------------------------------------
// Steps both forms share.

// Calls visit(i, s) for every position from the right, s its type (true:
// S-type). Where slots is given, starts the load of slots[T[i]] some
// positions ahead: the in-place passes update the slot of each symbol, at
// random.
constexpr uint32_t slot_prefetch = 32;

template <class Visit>
void each_type_from_right(const uint32_t* T, uint32_t n, Visit&& visit,
                          const uint32_t* slots = nullptr)
{
    bool s = false;
    visit(n - 1, false);
    for (uint32_t i = n - 1; i-- > 0;) {
        if (slots && i >= slot_prefetch)
            __builtin_prefetch(&slots[T[i - slot_prefetch]]);
        s = T[i] < T[i + 1] || (T[i] == T[i + 1] && s);
        visit(i, s);
    }
}

// T[i] = map[T[i]] for every position, the loads started ahead.
void rename_through(uint32_t* T, uint32_t n, const uint32_t* map)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (i + slot_prefetch < n)
            __builtin_prefetch(&map[T[i + slot_prefetch]]);
        T[i] = map[T[i]];
    }
}

// After stage 1's induced scans every LMS suffix carries lms_mark: compacts
// them into SA[0..m), in substring order, and returns m. The store is
// unconditional (d <= i), so scattered LMS entries cost no mispredicted
// branches.
uint32_t compact_lms(uint32_t* SA, uint32_t n)
{
    BWT16_COUNT(sorter, n);
    uint32_t d = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t e = SA[i];
        SA[d] = e & pos_mask;
        d += (e != empty) & (e >> 31);
    }
    return d;
}

// Whether a[0..len) == b[0..len). Substrings are mostly a few symbols long:
// a loop, not a library call.
inline bool equal_symbols(const uint32_t* a, const uint32_t* b, uint32_t len)
{
    for (uint32_t i = 0; i < len; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The naming passes read each sorted LMS substring's first symbols and its
// slot in SA[m..n) at random, at addresses known ahead: start both loads
// for the substring prefetch_distance ranks on.
inline void prefetch_substring(const uint32_t* T, uint32_t m, const uint32_t* SA, uint32_t i)
{
    if (i + prefetch_distance < m) {
        uint32_t j = SA[i + prefetch_distance];
        __builtin_prefetch(&T[j]);
        __builtin_prefetch(&SA[m + (j >> 1)]);
    }
}

// Whether the LMS substring of length len at j equals the one before it in
// sorted order (at prev, prev_len long; prev empty for the first).
inline bool same_substring(const uint32_t* T, uint32_t n, uint32_t j, uint32_t len, uint32_t prev,
                           uint32_t prev_len)
{
    return prev != empty && len == prev_len && j + len <= n && prev + len <= n &&
           equal_symbols(T + j, T + prev, len);
}

// Names the m sorted LMS substrings in SA[0..m) by rank of distinct
// substring and writes the names in text order to SA[n-m..n); returns the
// number of names. LMS positions are at least two apart, so j/2 gives each
// its own slot in SA[m..n): first its length, then its name. The last LMS
// substring runs into the sentinel and equals no other.
uint32_t name_lms(const uint32_t* T, uint32_t n, uint32_t m, uint32_t* SA)
{
    uint32_t next = n;
    each_lms_from_right(T, n, [&](uint32_t j) {
        SA[m + (j >> 1)] = next - j + 1;
        next = j;
    });
    uint32_t names = 0, prev = empty, prev_len = 0;
    for (uint32_t i = 0; i < m; ++i) {
        prefetch_substring(T, m, SA, i);
        uint32_t j = SA[i];
        uint32_t len = SA[m + (j >> 1)];
        bool same = same_substring(T, n, j, len, prev, prev_len);
        BWT16_COUNT(sorter, len);
        if (!same)
            ++names;
        SA[m + (j >> 1)] = names - 1;
        prev = j;
        prev_len = len;
    }
    // Each store lands at or above the slot just read (m <= n/2), never on
    // a slot still unread.
    uint32_t dst = n;
    each_lms_from_right(T, n, [&](uint32_t j) { SA[--dst] = SA[m + (j >> 1)]; });
    BWT16_COUNT(sorter, 3 * uint64_t{n});
    return names;
}

// Stage 3's start: SA[0..m) holds the reduced suffix array (ranks of LMS
// positions in text order); they become the LMS positions, in suffix order.
void ranks_to_positions(const uint32_t* T, uint32_t n, uint32_t m, uint32_t* SA,
                        const forward_plan& plan);

// ---------------------------------------------------------------------------
// The plain passes on a team (team_passes.h): a level's text, or a stretch
// of its table, in one contiguous block for each thread. Where an item's
// slot depends on the blocks before it, the blocks count first and a prefix
// sum of the counts tells each block where it starts, so every slot gets
// the one-thread pass's value, whatever the team. Each pass returns false,
// having changed nothing, where it takes one thread; the caller then runs
// the one-thread pass. Counts for the tests' guards are taken by the
// caller's thread, once the team is done.

// The fewest positions a thread of a level's plain passes takes by
// default (level 0's floor is default_pass_block).
constexpr uint32_t reduced_pass_block = uint32_t{1} << 18;

// A level's text T[0..n) in blocks: each block's top type, its LMS
// positions and its leftmost one (n where it holds none).
struct lms_blocks {
    uint32_t blocks = 1;
    uint8_t s_top[max_forward_threads] = {};
    uint32_t count[max_forward_threads] = {};
    uint32_t first[max_forward_threads] = {};
    uint32_t total = 0;
};

// Cuts T into a block for each thread a pass over n positions takes and
// counts each block's LMS positions (lb.total in all) on the team. False
// where that is one block.
bool cut_lms_blocks(const uint32_t* T, uint32_t n, const forward_plan& plan, lms_blocks& lb)
{
    uint32_t t = pass_threads(plan, n);
    if (t < 2)
        return false;
    lb.blocks = t;
    lms_block_tops(T, n, t, t, plan, lb.s_top);
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t count = 0, first = n;
        each_lms_in(T, block_lo(n, t, b), block_lo(n, t, b + 1), lb.s_top[b], [&](uint32_t j) {
            ++count;
            first = j;
        });
        lb.count[b] = count;
        lb.first[b] = first;
    });
    for (uint32_t b = 0; b < t; ++b)
        lb.total += lb.count[b];
    BWT16_COUNT(sorter, uint64_t{n});
    return true;
}

// Calls visit(b, j, r) on the team for every LMS position j, r the number
// of LMS positions right of it: each block b's from the right, as
// each_lms_from_right visits them.
template <class Visit>
void team_each_lms(const uint32_t* T, uint32_t n, const lms_blocks& lb, const forward_plan& plan,
                   Visit&& visit)
{
    uint32_t right[max_forward_threads];
    for (uint32_t b = lb.blocks, sum = 0; b-- > 0;) {
        right[b] = sum;
        sum += lb.count[b];
    }
    team_for(plan, lb.blocks, lb.blocks, [&](uint32_t b, uint32_t) {
        uint32_t r = right[b];
        each_lms_in(T, block_lo(n, lb.blocks, b), block_lo(n, lb.blocks, b + 1), lb.s_top[b],
                    [&](uint32_t j) { visit(b, j, r++); });
    });
    BWT16_COUNT(sorter, uint64_t{n});
}

// The prefix sum of t blocks' counts: start[b] receives the count of the
// blocks before b; returns the count of all.
uint32_t block_starts(const uint32_t* counts, uint32_t t, uint32_t* start)
{
    uint32_t sum = 0;
    for (uint32_t b = 0; b < t; ++b) {
        start[b] = sum;
        sum += counts[b];
    }
    return sum;
}

// SA[lo..hi) = v, on the team where the stretch is long enough.
void team_fill(uint32_t* SA, uint32_t lo, uint32_t hi, uint32_t v, const forward_plan& plan)
{
    uint32_t len = hi - lo, t = pass_threads(plan, len);
    if (t < 2) {
        std::fill(SA + lo, SA + hi, v);
        return;
    }
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        std::fill(SA + lo + block_lo(len, t, b), SA + lo + block_lo(len, t, b + 1), v);
    });
}

// ranks_to_lms on the team: the gather reads SA[n-m..n) and writes
// SA[0..m), which do not overlap.
void team_ranks_to_lms(uint32_t* SA, uint32_t n, uint32_t m, const forward_plan& plan)
{
    uint32_t t = pass_threads(plan, m);
    if (t < 2) {
        ranks_to_lms(SA, n, m);
        return;
    }
    const uint32_t* lms = SA + n - m;
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        for (uint32_t i = block_lo(m, t, b), hi = block_lo(m, t, b + 1); i < hi; ++i) {
            if (i + prefetch_distance < hi)
                __builtin_prefetch(&lms[SA[i + prefetch_distance]]);
            SA[i] = lms[SA[i]];
        }
    });
}

// The LMS positions in text order to SA[n-m..n): the stores go to the
// slots the levels above leave free for this one's reduced string, the
// reads only T.
bool team_lms_positions(const uint32_t* T, uint32_t n, [[maybe_unused]] uint32_t m, uint32_t* SA,
                        const forward_plan& plan)
{
    lms_blocks lb;
    if (!cut_lms_blocks(T, n, plan, lb))
        return false;
    BWT16_ASSERT(lb.total == m);
    team_each_lms(T, n, lb, plan, [&](uint32_t, uint32_t j, uint32_t r) { SA[n - 1 - r] = j; });
    return true;
}

void ranks_to_positions(const uint32_t* T, uint32_t n, uint32_t m, uint32_t* SA,
                        const forward_plan& plan)
{
    if (team_lms_positions(T, n, m, SA, plan)) {
        team_ranks_to_lms(SA, n, m, plan);
    } else {
        uint32_t dst = n;
        each_lms_from_right(T, n, [&](uint32_t j) { SA[--dst] = j; });
        ranks_to_lms(SA, n, m);
    }
    BWT16_COUNT(sorter, n + uint64_t{m});
}

// Set on a sorted LMS position while the team names them: its substring
// equals the one before it. Positions stay below 2^30.
constexpr uint32_t same_as_before = 0x80000000u;

// Marks each sorted LMS substring of SA[lo..hi) that equals the one before
// it; returns how many do not. first_same: the first one's answer, taken
// before any block marked its entries. Lengths are in SA[m + j/2].
uint32_t mark_same_substrings(const uint32_t* T, uint32_t n, uint32_t m, uint32_t* SA,
                              uint32_t lo, uint32_t hi, bool first_same)
{
    uint32_t prev = SA[lo], prev_len = SA[m + (prev >> 1)];
    uint32_t fresh = !first_same;
    SA[lo] = prev | (first_same ? same_as_before : 0);
    for (uint32_t i = lo + 1; i < hi; ++i) {
        if (i + prefetch_distance < hi) {
            uint32_t f = SA[i + prefetch_distance];
            __builtin_prefetch(&T[f]);
            __builtin_prefetch(&SA[m + (f >> 1)]);
        }
        uint32_t j = SA[i], len = SA[m + (j >> 1)];
        bool same = same_substring(T, n, j, len, prev, prev_len);
        fresh += !same;
        SA[i] = j | (same ? same_as_before : 0);
        prev = j;
        prev_len = len;
    }
    return fresh;
}

// name_lms's naming on the team, SA[0..m) in a block for each of t
// threads: the blocks mark the substrings equal to the one before them and
// count the others, then each block names its own from the count of the
// blocks before it. Returns the number of names.
uint32_t team_name_sorted(const uint32_t* T, uint32_t n, uint32_t m, uint32_t* SA, uint32_t t,
                          const forward_plan& plan)
{
    bool first_same[max_forward_threads] = {};
    for (uint32_t b = 1; b < t; ++b) {
        uint32_t i = block_lo(m, t, b), j = SA[i], prev = SA[i - 1];
        first_same[b] = same_substring(T, n, j, SA[m + (j >> 1)], prev, SA[m + (prev >> 1)]);
    }
    uint32_t fresh[max_forward_threads];
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        fresh[b] = mark_same_substrings(T, n, m, SA, block_lo(m, t, b), block_lo(m, t, b + 1),
                                        first_same[b]);
    });
    uint32_t start[max_forward_threads];
    uint32_t names = block_starts(fresh, t, start);
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t name = start[b];
        for (uint32_t i = block_lo(m, t, b), hi = block_lo(m, t, b + 1); i < hi; ++i) {
            if (i + prefetch_distance < hi)
                __builtin_prefetch(&SA[m + ((SA[i + prefetch_distance] & pos_mask) >> 1)], 1);
            uint32_t e = SA[i], j = e & pos_mask;
            name += !(e >> 31);
            SA[m + (j >> 1)] = name - 1;
            SA[i] = j;
        }
    });
    return names;
}

// name_lms on the team, with room for m names at spare (outside SA[0..n)).
// In text order the names would go where the blocks on the right may not
// have read yet, so they are gathered into spare first, then copied.
// False, having changed nothing, where a pass takes one thread or spare is
// too small.
bool team_name_lms(const uint32_t* T, uint32_t n, uint32_t m, uint32_t* SA, spare_room spare,
                   const forward_plan& plan, uint32_t& names)
{
    uint32_t t = pass_threads(plan, m);
    lms_blocks lb;
    if (spare.size < m || t < 2 || !cut_lms_blocks(T, n, plan, lb))
        return false;
    BWT16_ASSERT(lb.total == m);
    uint32_t next[max_forward_threads];
    for (uint32_t b = lb.blocks, after = n; b-- > 0;) {
        next[b] = after;
        if (lb.count[b] != 0)
            after = lb.first[b];
    }
    // Each block keeps the LMS position after its last in a local of its
    // own: next[] shares one cache line among the threads.
    team_for(plan, lb.blocks, lb.blocks, [&](uint32_t b, uint32_t) {
        uint32_t after = next[b];
        each_lms_in(T, block_lo(n, lb.blocks, b), block_lo(n, lb.blocks, b + 1), lb.s_top[b],
                    [&](uint32_t j) {
                        SA[m + (j >> 1)] = after - j + 1;
                        after = j;
                    });
    });
    names = team_name_sorted(T, n, m, SA, t, plan);
    uint32_t* names_in_order = spare.at;
    team_each_lms(T, n, lb, plan, [&](uint32_t, uint32_t j, uint32_t r) {
        names_in_order[m - 1 - r] = SA[m + (j >> 1)];
    });
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t lo = block_lo(m, t, b), hi = block_lo(m, t, b + 1);
        std::copy(names_in_order + lo, names_in_order + hi, SA + n - m + lo);
    });
    BWT16_COUNT(sorter, 3 * uint64_t{n});
    return true;
}

// ---------------------------------------------------------------------------
// The fast form: bucket arrays in the free middle.

// From this many buckets on, a level's scans take induce.h's second step of
// read-ahead (prefetch_bucket).
constexpr uint32_t far_buckets = 1u << 18;

// How far ahead the typed and naming scans start the reads of the entries
// that induce: only about half of the entries do, and under load a read
// from memory takes longer than prefetch_distance entries of scanning.
constexpr uint32_t scan_ahead = 4 * prefetch_distance;

// Scans with each entry's inducing told by the entry itself: bit 31,
// before_l, says the position before it is L-type. It is set where the
// entry is placed, from the symbol before it, which shares a cache line
// with the symbol the placement reads anyway (both loads start ahead). So
// the scans read the text only for entries that induce: the L-scan for
// those with before_l, the S-scan for those without, and the S-scan reads
// no bucket pointer to tell a suffix's type. Seeds are LMS suffixes,
// always before_l. The S-scan reads every slot and leaves it a plain
// position. Position 0 is not before_l and the S-scan skips it.
constexpr uint32_t before_l = 0x80000000u;

// The entry for L- or S-type position p, whose symbol is a; reads T[p-1].
// p-1 is L-type when T[p-1] > a, or equal and p L-type: the sign of a
// difference of names, which stay below 2^30, without a compare.
inline uint32_t typed_entry(const uint32_t* T, uint32_t p, uint32_t a, bool p_is_l)
{
    if (p == 0)
        return 0;
    uint32_t before = T[p - 1];
    uint32_t sign = p_is_l ? a - 1 - before : a - before;
    return p | (sign & before_l);
}

// All ones when b, else zero. Hidden from the compiler, which would
// otherwise branch on it: whether an entry read ahead induces is a coin
// toss on noisy data, and a mispredicted branch also drops the work begun
// after it.
inline uint32_t all_if(bool b)
{
    uint32_t all = 0u - static_cast<uint32_t>(b);
    __asm__("" : "+r"(all));
    return all;
}

// Starts the loads an entry that induces will need: the two symbols before
// its position (they may lie on two lines), and, with bucket, the pointer
// of the first of them, once it has arrived. Each scan turns the entry it
// reads ahead into its position by a mask or a subtraction that leaves n
// or more for an entry that does not induce (or an empty slot); that one
// touches the two slots before T instead (the level's reduced string lies
// inside the suffix array, past its first half), which stay cached, and
// its bucket hint reads T[0]. Without a branch, as whether an entry read
// ahead induces is a coin toss on noisy data. A hint never faults, so its
// address is formed as a plain number. The symbols' lines are asked for as
// not to be kept (a non-temporal hint): a scan reads each at one random
// moment, and kept they would push the bucket pointers' and the buckets'
// filling lines out of the caches.
inline uint32_t inducing_or_zero(uint32_t n, uint32_t j)
{
    return j & all_if(j < n);
}

inline void prefetch_typed(const uint32_t* T, uint32_t n, uint32_t j)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(T) + 4 * uintptr_t{inducing_or_zero(n, j)};
    __builtin_prefetch(reinterpret_cast<const void*>(at - 8), 0, 0);
    __builtin_prefetch(reinterpret_cast<const void*>(at - 4), 0, 0);
}

template <uint32_t stride = 1>
inline void prefetch_typed_bucket(const uint32_t* T, uint32_t n, const uint32_t* B, uint32_t j)
{
    j = inducing_or_zero(n, j);
    __builtin_prefetch(&B[stride * T[j - (j > 0)]]);
}

template <bool far>
void induce_l_typed(const uint32_t* T, uint32_t n, uint32_t k, uint32_t* SA, const uint32_t* cnt,
                    uint32_t* B)
{
    BWT16_COUNT(sorter, uint64_t{n} + k);
    set_buckets<false>(T, n, k, cnt, B);
    SA[B[T[n - 1]]++] = typed_entry(T, n - 1, T[n - 1], true);
    // With ahead, slot i + scan_ahead is known to exist. That part of the
    // scan is unrolled: the loop's own count and test are a tenth of its
    // instructions.
    auto step = [&](uint32_t i, auto ahead) {
        if (ahead) {
            uint32_t f = SA[i + scan_ahead];
            prefetch_typed(T, n, f - before_l);
        }
        if (far && (ahead || i + prefetch_distance / 2 < n)) {
            uint32_t f = SA[i + prefetch_distance / 2];
            prefetch_typed_bucket(T, n, B, f - before_l);
        }
        uint32_t e = SA[i];
        if (!(e >> 31) || e == empty)
            return;
        uint32_t j = e & pos_mask;  // j > 0, j-1 L-type
        uint32_t a = T[j - 1];
        SA[B[a]++] = typed_entry(T, j - 1, a, true);
    };
    uint32_t i = 0;
#pragma GCC unroll 4
    for (; i + scan_ahead < n; ++i)
        step(i, std::true_type{});
    for (; i < n; ++i)
        step(i, std::false_type{});
}

// With mark_lms (stage 1), each LMS suffix it places, an S-type one with
// before_l, also carries lms_typed, which the scan keeps when it clears
// before_l from the slots it reads: then the LMS suffixes are the entries
// with lms_typed (compact_typed_lms).
constexpr uint32_t lms_typed = 0x40000000u;
constexpr uint32_t typed_pos_mask = 0x3FFFFFFFu;

template <bool far, bool mark_lms>
void induce_s_typed(const uint32_t* T, uint32_t n, uint32_t k, uint32_t* SA, const uint32_t* cnt,
                    uint32_t* B)
{
    BWT16_COUNT(sorter, uint64_t{n});
    set_buckets<true>(T, n, k, cnt, B);
    // With ahead, i >= scan_ahead.
    auto step = [&](uint32_t i, auto ahead) {
        if (ahead) {
            uint32_t f = SA[i - scan_ahead];
            prefetch_typed(T, n, f & ~lms_typed);
        }
        if (far && (ahead || i >= prefetch_distance / 2)) {
            uint32_t f = SA[i - prefetch_distance / 2];
            prefetch_typed_bucket(T, n, B, f & ~lms_typed);
        }
        uint32_t e = SA[i];
        uint32_t j = e & typed_pos_mask;
        if (e >> 31) {  // the slot keeps its entry, without before_l
            SA[i] = e & ~before_l;
            return;
        }
        if (j == 0)
            return;
        uint32_t a = T[j - 1];  // j-1 S-type
        uint32_t entry = typed_entry(T, j - 1, a, false);
        if (mark_lms)
            entry |= (entry >> 1) & lms_typed;
        SA[--B[a]] = entry;
    };
    uint32_t i = n;
#pragma GCC unroll 4
    while (i > scan_ahead)
        step(--i, std::true_type{});
    while (i > 0)
        step(--i, std::false_type{});
}

// Stage 1's seeds: every LMS position, marked before_l, at the next free
// slot from its bucket's tail (B: the tails, moved down); returns their
// count. Both the bucket pointers and the slots go at random, so each seed
// takes three steps, seed_delay LMS positions apart: met, with the load of
// its bucket pointer started; its slot taken, with the load of the slot's
// line started; written. The pointers move in the order the positions are
// met, so every seed gets the slot it would get at once.
constexpr uint32_t seed_delay = 32;

// The LMS positions walk(visit) gives, seeded as above through the
// pointers B; returns their count.
template <class Walk>
uint32_t seed_lms_walked(const uint32_t* T, Walk&& walk, uint32_t* SA, uint32_t* B)
{
    uint32_t met[seed_delay], slot[seed_delay], entry[seed_delay];
    uint32_t count = 0;
    walk([&](uint32_t j) {
        uint32_t q = count % seed_delay;
        if (count >= 2 * seed_delay)
            SA[slot[q]] = entry[q];
        if (count >= seed_delay) {
            uint32_t taken = met[q];
            uint32_t s = --B[T[taken]];
            __builtin_prefetch(&SA[s], 1);
            slot[q] = s;
            entry[q] = taken | before_l;
        }
        met[q] = j;
        __builtin_prefetch(&B[T[j]], 1);
        ++count;
    });
    // The seeds still in flight: first those with a slot, then the rest.
    uint32_t taken_to = count > seed_delay ? count - seed_delay : 0;
    for (uint32_t r = taken_to > seed_delay ? taken_to - seed_delay : 0; r < taken_to; ++r)
        SA[slot[r % seed_delay]] = entry[r % seed_delay];
    for (uint32_t r = taken_to; r < count; ++r) {
        uint32_t j = met[r % seed_delay];
        SA[--B[T[j]]] = j | before_l;
    }
    return count;
}

uint32_t seed_lms_typed(const uint32_t* T, uint32_t n, uint32_t* SA, uint32_t* B)
{
    uint32_t count =
        seed_lms_walked(T, [&](auto&& visit) { each_lms_from_right(T, n, visit); }, SA, B);
    BWT16_COUNT(sorter, uint64_t{n});
    return count;
}

// What of room lies clear of busy[0..size): all of it where the two do
// not meet, what follows busy where room starts there, else nothing. A
// level's scratch table is the first slot of the room it leaves the level
// below, which may take it while this level waits.
spare_room room_clear_of(spare_room room, const uint32_t* busy, uint32_t size)
{
    if (room.at + room.size <= busy || busy + size <= room.at)
        return room;
    if (room.at == busy && room.size >= size)
        return {room.at + size, room.size - size};
    return {nullptr, 0};
}

// The most symbols for the team's tables of LMS counts (block_tables): 1
// MiB a block, which stays near its thread, and the most a thread may add.
// Tables of many more symbols take each count and each pointer from
// memory, as the one-thread pass does (a level of 416 Ki names with its
// tables in free slots tied with one thread).
constexpr uint32_t block_table_most = uint32_t{1} << 18;

// k slots for each of t blocks where k is at most block_table_most: in
// room where they fit, else in owned, allocated; null where neither.
uint32_t* block_tables(uint32_t t, uint32_t k, spare_room room, std::unique_ptr<uint32_t[]>& owned)
{
    uint64_t need = uint64_t{t} * k;
    if (k > block_table_most)
        return nullptr;
    if (need <= room.size)
        return room.at;
    owned.reset(new (std::nothrow) uint32_t[need]);
    return owned.get();
}

// What a pass of the team over T's LMS positions with a table of k counts
// a block needs: its t blocks, their cut at LMS positions (lb) and their
// tables (block_tables). False where the pass takes one thread or the
// tables find no room.
bool lms_block_tables(const uint32_t* T, uint32_t n, uint32_t k, spare_room room,
                      const forward_plan& plan, uint32_t& t, uint32_t*& tables,
                      std::unique_ptr<uint32_t[]>& owned, lms_blocks& lb)
{
    t = pass_threads(plan, n);
    tables = t >= 2 ? block_tables(t, k, room, owned) : nullptr;
    return tables && cut_lms_blocks(T, n, plan, lb);
}

// seed_lms_typed on the team, with its result: the same slots, B moved as
// far. The text goes in a block for each thread; each block counts its LMS
// positions of each symbol in a table of its own (block_tables, in room
// where it fits); the tables, bucket by bucket, become each block's first
// slot in each bucket, the blocks on the right taking the slots nearer the
// tail as the pass from the right gives them; then each block places its
// own. False, having changed nothing, where a pass takes one thread or the
// tables find no room.
bool team_seed_lms(const uint32_t* T, uint32_t n, uint32_t k, uint32_t* SA, uint32_t* B,
                   spare_room room, const forward_plan& plan, uint32_t& count)
{
    uint32_t t, *tables;
    std::unique_ptr<uint32_t[]> owned;
    lms_blocks lb;
    if (!lms_block_tables(T, n, k, room, plan, t, tables, owned, lb))
        return false;
    auto each_in_block = [&](uint32_t b, auto&& visit) {
        each_lms_in(T, block_lo(n, t, b), block_lo(n, t, b + 1), lb.s_top[b], visit);
    };
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t* table = tables + uint64_t{b} * k;
        std::fill(table, table + k, 0u);
        each_in_block(b, [&](uint32_t j) { ++table[T[j]]; });
    });
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        for (uint32_t c = block_lo(k, t, b), hi = block_lo(k, t, b + 1); c < hi; ++c) {
            uint32_t tail = B[c];
            for (uint32_t q = t; q-- > 0;) {
                uint32_t& slot = tables[uint64_t{q} * k + c];
                uint32_t here = slot;
                slot = tail;
                tail -= here;
            }
            B[c] = tail;
        }
    });
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        seed_lms_walked(T, [&](auto&& visit) { each_in_block(b, visit); }, SA,
                        tables + uint64_t{b} * k);
    });
    count = lb.total;
    BWT16_COUNT(sorter, 2 * uint64_t{n} + 2 * uint64_t{t} * k);
    return true;
}

// Stage 1's seeds into SA[0..n), emptied first (to fill), at the tails of
// the buckets of k symbols (B, k slots; cnt as set_buckets takes it), on
// the team where it pays; returns their count. room: free slots for the
// team's tables.
uint32_t seed_stage_one(const uint32_t* T, uint32_t n, uint32_t k, uint32_t* SA,
                        const uint32_t* cnt, uint32_t* B, uint32_t fill, spare_room room,
                        const forward_plan& plan)
{
    team_fill(SA, 0, n, fill, plan);
    set_buckets<true>(T, n, k, cnt, B);
    uint32_t count = 0;
    if (!team_seed_lms(T, n, k, SA, B, room, plan, count))
        count = seed_lms_typed(T, n, SA, B);
    return count;
}

// The two scans from seeds marked before_l: stage 3's, or with mark_lms
// stage 1's.
template <bool mark_lms>
void induce_typed(const uint32_t* T, uint32_t n, uint32_t k, uint32_t* SA, const uint32_t* cnt,
                  uint32_t* B)
{
    if (k > far_buckets) {
        REDUCED_TIMED(mark_lms ? "induce_l far" : "induce_l far 3",
                      induce_l_typed<true>(T, n, k, SA, cnt, B));
        REDUCED_TIMED(mark_lms ? "induce_s far" : "induce_s far 3",
                      (induce_s_typed<true, mark_lms>(T, n, k, SA, cnt, B)));
        return;
    }
    REDUCED_TIMED(mark_lms ? "induce_l" : "induce_l 3", induce_l_typed<false>(T, n, k, SA, cnt, B));
    REDUCED_TIMED(mark_lms ? "induce_s" : "induce_s 3",
                  (induce_s_typed<false, mark_lms>(T, n, k, SA, cnt, B)));
}

// After stage 1's typed scans every slot holds a suffix and the LMS ones
// carry lms_typed: compacts them into SA[0..m), in substring order, and
// returns m. The store is unconditional (d <= i), as in compact_lms.
uint32_t compact_typed_lms(uint32_t* SA, uint32_t n)
{
    BWT16_COUNT(sorter, n);
    uint32_t d = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t e = SA[i];
        SA[d] = e & typed_pos_mask;
        d += (e >> 30) & 1;
    }
    return d;
}

// compact_typed_lms on the team, through room: the blocks of SA[0..n)
// count their LMS entries, then, where room holds them all, each block
// moves its own to room from the count of the blocks before it, and the
// blocks of room go back to SA[0..m) (in place, a block would store over
// the slots that the block before it has still to read). False, having
// changed nothing, where the pass takes one thread or room is too small.
bool team_compact_typed_lms(uint32_t* SA, uint32_t n, spare_room room, const forward_plan& plan,
                            uint32_t& m)
{
    uint32_t t = pass_threads(plan, n);
    if (t < 2 || room.size == 0)
        return false;
    uint32_t counts[max_forward_threads], start[max_forward_threads];
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t count = 0;
        for (uint32_t i = block_lo(n, t, b), hi = block_lo(n, t, b + 1); i < hi; ++i)
            count += (SA[i] >> 30) & 1;
        counts[b] = count;
    });
    uint32_t total = block_starts(counts, t, start);
    if (total > room.size)
        return false;
    // A block's last store may go one past its entries, into the next
    // block's first: each block stops at its last LMS entry.
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t d = start[b], end = d + counts[b];
        for (uint32_t i = block_lo(n, t, b); d < end; ++i) {
            uint32_t e = SA[i];
            room.at[d] = e & typed_pos_mask;
            d += (e >> 30) & 1;
        }
    });
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        std::copy(room.at + block_lo(total, t, b), room.at + block_lo(total, t, b + 1),
                  SA + block_lo(total, t, b));
    });
    m = total;
    BWT16_COUNT(sorter, uint64_t{n} + total);
    return true;
}

// Sorts each run of suffixes in SA1[0..m) that share their first name by
// the names that follow.
void sort_equal_runs(uint32_t* SA1, const uint32_t* T1, uint32_t m)
{
    auto less = [T1](uint32_t a, uint32_t b) {
        if (a == b)
            return false;  // the sort may compare an entry with itself
        while (T1[++a] == T1[++b])
            BWT16_COUNT(sorter, 1);
        return T1[a] < T1[b];
    };
    for (uint32_t x = 0; x < m;) {
        uint32_t y = x + 1;
        while (y < m && T1[SA1[y]] == T1[SA1[x]])
            ++y;
        if (y - x > 1)
            std::sort(SA1 + x, SA1 + y, less);
        x = y;
    }
}

// Stage 2 when names are nearly all unique (audio: about one repeat in
// 5000): a counting sort by the first name puts every suffix whose name is
// unique in its final slot, and the few sharing a name are sorted by the
// names that follow. Two suffixes compared stay on repeated names until
// they differ, so a comparison is no longer than the repeated positions,
// at most 2(m - k1); the caller keeps that squared within m, which keeps
// this linear. The last name is unique (its substring holds the sentinel),
// so a comparison always ends inside T1. head has k1 slots.
void sort_nearly_unique(uint32_t* SA1, const uint32_t* T1, uint32_t m, uint32_t k1,
                        uint32_t* head)
{
    count_symbols(T1, m, k1, head);
    uint32_t sum = 0;
    for (uint32_t c = 0; c < k1; ++c) {
        uint32_t count = head[c];
        head[c] = sum;
        sum += count;
    }
    for (uint32_t i = 0; i < m; ++i)
        SA1[head[T1[i]]++] = i;
    sort_equal_runs(SA1, T1, m);
}

// The fewest slots of free room that stage_three_symbols takes for its
// buffer, and the symbols a thread reads into one it allocates (1 MiB).
constexpr uint32_t least_symbol_room = uint32_t{1} << 16;
constexpr uint32_t symbols_a_thread = uint32_t{1} << 18;

// A buffer for the first symbols of up to m sorted LMS suffixes on t
// threads: in room where it has m or least_symbol_room slots, else in owned,
// allocated; size receives its slots (0: none).
uint32_t* stage_three_symbols(uint32_t m, uint32_t t, spare_room room,
                              std::unique_ptr<uint32_t[]>& owned, uint32_t& size)
{
    if (room.size >= std::min(m, least_symbol_room)) {
        size = std::min(room.size, m);
        return room.at;
    }
    size = std::min(m, t * symbols_a_thread);
    owned.reset(new (std::nothrow) uint32_t[size]);
    if (!owned)
        size = 0;
    return owned.get();
}

// Stage 3's seeds from the LMS positions in suffix order in SA[0..m): each
// at the next free slot from its bucket's tail (B, k slots; cnt as
// set_buckets takes it), marked before_l, every other slot empty. The pass
// goes from the top, each store at or above the slot it came from; its
// random reads are the seeds' first symbols. Where the team takes the pass
// it reads those, in rounds from the top, into a buffer (stage_three_symbols,
// in room where it has room), a block of the round for each thread, and the
// caller's thread places the round's seeds from them.
void seed_stage_three(const uint32_t* T, uint32_t n, uint32_t k, uint32_t m, uint32_t* SA,
                      const uint32_t* cnt, uint32_t* B, spare_room room, const forward_plan& plan)
{
    team_fill(SA, m, n, empty, plan);
    set_buckets<true>(T, n, k, cnt, B);
    uint32_t t = pass_threads(plan, m), size = 0;
    std::unique_ptr<uint32_t[]> owned;
    uint32_t* sym = t >= 2 ? stage_three_symbols(m, t, room, owned, size) : nullptr;
    if (!sym) {
        for (uint32_t i = m; i-- > 0;) {
            if (i >= prefetch_distance)
                __builtin_prefetch(&T[SA[i - prefetch_distance]]);
            uint32_t j = SA[i];
            SA[i] = empty;
            SA[--B[T[j]]] = j | before_l;
        }
        return;
    }
    for (uint32_t hi = m; hi > 0;) {
        uint32_t lo = hi > size ? hi - size : 0, len = hi - lo, tt = pass_threads(plan, len);
        team_for(plan, tt, tt, [&](uint32_t b, uint32_t) {
            for (uint32_t i = block_lo(len, tt, b), end = block_lo(len, tt, b + 1); i < end; ++i) {
                if (i + prefetch_distance < end)
                    __builtin_prefetch(&T[SA[lo + i + prefetch_distance]]);
                sym[i] = T[SA[lo + i]];
            }
        });
        for (uint32_t i = len; i-- > 0;) {
            uint32_t j = SA[lo + i];
            SA[lo + i] = empty;
            SA[--B[sym[i]]] = j | before_l;
        }
        hi = lo;
    }
    BWT16_COUNT(sorter, uint64_t{m});
}

// SA-IS over T[0..n), k symbols, with bucket arrays: cnt holds T's symbol
// counts on entry and is kept (or is null: see set_buckets); B is scratch.
void sais_buckets(const uint32_t* T, uint32_t n, uint32_t k, uint32_t* SA, uint32_t* cnt,
                  uint32_t* B, spare_room below, const forward_plan& plan)
{
    // Stage 1: sort the LMS substrings by inducing from unsorted seeds.
    REDUCED_TIMED("seed 1", seed_stage_one(T, n, k, SA, cnt, B, empty,
                                           room_clear_of(below, B, k), plan));
    induce_typed<true>(T, n, k, SA, cnt, B);
    uint32_t m = 0, names = 0;
    REDUCED_TIMED("compact_lms",
                  if (!team_compact_typed_lms(SA, n, room_clear_of(below, B, k), plan, m))
                      m = compact_typed_lms(SA, n));

    // Stage 2: name them and sort the reduced problem.
    REDUCED_TIMED("name_lms", if (!team_name_lms(T, n, m, SA, below, plan, names))
                                  names = name_lms(T, n, m, SA));
#ifdef BWT16_REDUCED_TIMES
    std::fprintf(stderr, "level n %u k %u m %u names %u cnt %d threads %u\n", n, k, m, names,
                 cnt != nullptr, plan.threads);
#endif
    sort_level(SA, n, m, names, below, plan);

    // Stage 3: seed the LMS suffixes in exact order at bucket tails, and
    // induce the whole suffix array.
    REDUCED_TIMED("ranks_to_positions", ranks_to_positions(T, n, m, SA, plan));
    REDUCED_TIMED("seed 3",
                  seed_stage_three(T, n, k, m, SA, cnt, B, room_clear_of(below, B, k), plan));
    induce_typed<false>(T, n, k, SA, cnt, B);
}

// ---------------------------------------------------------------------------
// The named form: bucket arrays with room for a class beside each pointer,
// where stage 1 names the LMS substrings while it sorts them (Bingmann,
// Fischer and Osipov, external induced sorting, 2013). Entries that sort
// equal so far form classes, contiguous in SA, and two entries placed one
// after the other in a bucket are equal exactly when their inducers were,
// which each bucket's class of its last inducer tells. One bit of the
// entry, boundary, records it: in the L-scan, "differs from the entry on
// my left"; in the S-scan, "differs from the entry on my right" (each the
// side the bucket fills from). Positions of a reduced level stay below
// 2^30, so the bit is free. No substring is compared symbol by symbol.
constexpr uint32_t boundary = 0x40000000u;
constexpr uint32_t name_pos_mask = 0x3FFFFFFFu;

// The named scans' empty slot: a position no level reaches (they stay below
// 2^30 - 1), with neither before_l nor boundary, so that the L-scan passes
// it as it passes an S-type entry, without a test of its own.
constexpr uint32_t named_empty = name_pos_mask;

// Stage 1's seeds: every LMS position at its bucket's tail (B, k slots, as
// scratch; room, free slots for seed_stage_one's team); returns their
// count m. Seeds of one bucket are equal (an LMS prefix of one symbol), so
// only the leftmost of each carries the boundary.
uint32_t seed_lms_named(const uint32_t* T, uint32_t n, uint32_t k, uint32_t* SA,
                        const uint32_t* cnt, uint32_t* B, spare_room room,
                        const forward_plan& plan)
{
    uint32_t m = seed_stage_one(T, n, k, SA, cnt, B, named_empty, room, plan);
    for (uint32_t c = 0, tail = 0; c < k; ++c) {
        tail += cnt[c];
        if (B[c] != tail)
            SA[B[c]] |= boundary;
    }
    BWT16_COUNT(sorter, 2 * uint64_t{n} + k);
    return m;
}

// Stage 1's L-type scan with names: cls is the class of the entry just
// read, counted up at each boundary. n-1 is its bucket's first entry and
// alone in its class, that of the sentinel's suffix. Entries carry
// before_l (see the typed scans), so the scan reads the text only for
// those that induce; the seeds carry it too.
template <bool far>
void name_l(const uint32_t* T, uint32_t n, uint32_t k, uint32_t* SA, const uint32_t* cnt,
            uint32_t* BX)
{
    BWT16_COUNT(sorter, uint64_t{n} + k);
    set_pairs<false>(k, cnt, BX);
    SA[BX[2 * T[n - 1]]++] = typed_entry(T, n - 1, T[n - 1], true) | boundary;
    uint32_t cls = 0;
    // With ahead, slot i + scan_ahead is known to exist.
    auto step = [&](uint32_t i, auto ahead) {
        if (ahead) {
            uint32_t f = SA[i + scan_ahead];
            prefetch_typed(T, n, (f - before_l) & ~boundary);
        }
        if (far && (ahead || i + prefetch_distance / 2 < n)) {
            uint32_t f = SA[i + prefetch_distance / 2];
            prefetch_typed_bucket<2>(T, n, BX, (f - before_l) & ~boundary);
        }
        uint32_t e = SA[i];
        cls += (e >> 30) & 1;
        if (!(e >> 31))
            return;
        uint32_t j = e & name_pos_mask;  // j > 0, j-1 L-type
        uint32_t a = T[j - 1];
        uint32_t* bx = BX + 2 * a;
        uint32_t differs = bx[1] != cls;
        bx[1] = cls;
        SA[bx[0]++] = typed_entry(T, j - 1, a, true) | (differs << 30);
    };
    uint32_t i = 0;
#pragma GCC unroll 4
    for (; i + scan_ahead < n; ++i)
        step(i, std::true_type{});
    for (; i < n; ++i)
        step(i, std::false_type{});
}

// The S-scan's state: cls the class of the entry just read, right_s and
// right_flag that entry's type and boundary bit, since whether a boundary
// lies between it and the last LMS entry, dst the next free slot for LMS
// suffixes from SA's end, i the next slot to read (from the right).
struct named_s_state {
    uint32_t cls, right_s, right_flag, since, dst, i;
};

// Suffix j-1 of entry e, S-type, to its bucket's next slot from the tail.
inline void name_s_induce(const uint32_t* T, uint32_t* SA, uint32_t* BX, uint32_t j, uint32_t cls)
{
    uint32_t a = T[j - 1];
    uint32_t* bx = BX + 2 * a;
    uint32_t differs = bx[1] != cls;
    bx[1] = cls;
    SA[--bx[0]] = typed_entry(T, j - 1, a, false) | (differs << 30);
}

// The naming S-scan's reads ahead of slot i: the text of the entry
// scan_ahead slots on, for the entries that will induce, and with far the
// bucket pair of the entry prefetch_distance / 2 slots on. That pair's
// address is taken from the entry as the slot held it when its text was
// asked for (seen, a ring of the last scan_ahead of them), never from the
// slot now: this scan writes most of its entries just ahead of itself, and
// a hint from what the slot holds now cost more than it saved (measured,
// mixed 256 MiB, level 1 with 3.3 Mi names: 560 ms so, 305-350 without
// any hint, 240-250 from the ring). A stale entry only wastes its hint.
template <bool ahead, bool far>
inline void name_s_ahead(const uint32_t* T, uint32_t n, const uint32_t* SA, const uint32_t* BX,
                         uint32_t* seen, uint32_t i)
{
    if (ahead) {
        uint32_t j = SA[i - scan_ahead] & ~boundary;
        prefetch_typed(T, n, j);
        if (far) {
            seen[i % scan_ahead] = j;
            prefetch_typed_bucket<2>(T, n, BX, seen[(i - prefetch_distance / 2) % scan_ahead]);
        }
    }
}

// Bucket c of the S-scan, slots [lo, st.i): first its S-type entries, from
// its tail down to its pointer (which moves while they are read: S-type
// suffixes of the bucket induce into it), then its L-type ones. So a
// slot's type is known from the loop, and each loop has one branch on the
// entry: in the S part, LMS (before_l) or inducing; in the L part,
// inducing (no before_l) or not. Only each part's first entry has a
// neighbour on its right of either type; past it, an S-type entry's own
// bit tells its boundary and an L-type one's is the bit of the L-type
// entry read before it, so the loops carry no type. Where the entry read
// last is S-type its bit is never needed again (st.right_flag is kept
// only after an L-type one). With ahead (the bucket starts at least
// scan_ahead slots into SA), each slot read first starts the read for the
// slot that far to its left.
template <bool ahead, bool far>
inline void name_s_bucket(const uint32_t* T, uint32_t n, uint32_t* SA, uint32_t* BX, uint32_t c,
                          uint32_t lo, named_s_state& st, uint32_t* seen)
{
    uint32_t i = st.i, cls = st.cls, since = st.since, dst = st.dst;
    auto read = [&] {
        --i;
        name_s_ahead<ahead, far>(T, n, SA, BX, seen, i);
        return SA[i];
    };
    auto s_entry = [&](uint32_t e, uint32_t step) {
        uint32_t j = e & name_pos_mask;
        cls += step;
        since |= step;
        if (e >> 31) {  // LMS: dst > i, or the slot just read
            SA[--dst] = j | (since << 31);
            since = 0;
        } else if (j != 0) {
            name_s_induce(T, SA, BX, j, cls);
        }
    };
    auto l_entry = [&](uint32_t e, uint32_t step) {
        uint32_t j = e & name_pos_mask;
        cls += step;
        since |= step;
        if (!(e >> 31) && j != 0)
            name_s_induce(T, SA, BX, j, cls);
    };
    uint32_t right_s = st.right_s, right_flag = st.right_flag;
    if (i > BX[2 * c]) {  // S-type; the pointer stays at or above lo
        uint32_t e = read();
        s_entry(e, right_s ? (e >> 30) & 1 : right_flag);
        while (i > BX[2 * c]) {
            e = read();
            s_entry(e, (e >> 30) & 1);
        }
        right_s = 1;
    }
    if (i > lo) {  // L-type
        uint32_t e = read();
        l_entry(e, right_s ? 1 : right_flag);
        right_flag = (e >> 30) & 1;
        while (i > lo) {
            e = read();
            l_entry(e, right_flag);
            right_flag = (e >> 30) & 1;
        }
        right_s = 0;
    }
    st = {cls, right_s, right_flag, since, dst, i};
}

// Stage 1's S-type scan with names, right to left. Every slot it reads
// holds a suffix: the L-scan placed the L-type ones, and each S-type slot
// is written before the scan reaches it. Between the entry read and the
// one read before it (on its right) there is a boundary when that one is
// L-type and says so, or when both are S-type and this one says so, or
// when only that one is S-type. The scan goes bucket by bucket, each in
// its parts (name_s_bucket), so a slot's type is known without reading its
// symbol; an entry induces when it lacks before_l, which on the
// S-type ones is lms_mark: the scan reads the text only for entries that
// induce. LMS suffixes are placed with lms_mark. The
// scan meets them in final order, from the right: each goes to the next
// free slot from SA's end, which the scan has passed, with lms_mark when a
// boundary lies between it and the LMS entry on its right. So SA[n-m..n)
// ends with the LMS positions in substring order.
template <bool far>
void name_s(const uint32_t* T, uint32_t n, uint32_t k, uint32_t* SA, const uint32_t* cnt,
            uint32_t* BX)
{
    BWT16_COUNT(sorter, uint64_t{n} + k);
    set_pairs<true>(k, cnt, BX);
    named_s_state st{0, 0, 1, 1, n, n};
    uint32_t seen[scan_ahead];
    std::fill(seen, seen + scan_ahead, empty);
    for (uint32_t c = k; c-- > 0;) {
        uint32_t lo = st.i - cnt[c];
        if (lo >= scan_ahead)
            name_s_bucket<true, far>(T, n, SA, BX, c, lo, st, seen);
        else
            name_s_bucket<false, far>(T, n, SA, BX, c, lo, st, seen);
    }
}

// The sorted LMS positions of SA[n-m..n), each marked when it differs from
// the next, named in order and left in text order as T1 = SA[n-m..n);
// returns the number of names. LMS positions are at least two apart, so
// j/2 gives each its own slot in SA[0..n/2), below SA[n-m..n) as m <= n/2:
// the names never overwrite a position still unread. Those slots are
// emptied first, so the names in text order are the slots that are not
// empty, in order: one pass over SA[0..n/2) gathers them, where finding
// the LMS positions again would read the whole text. The rest of SA is
// free once the scans are done.
uint32_t names_to_text(uint32_t n, uint32_t m, uint32_t* SA)
{
    uint32_t half = n / 2;
    std::fill(SA, SA + half, empty);
    uint32_t names = 0;
    for (uint32_t i = n - m; i < n; ++i) {
        // The stores go at random, to slots known ahead.
        if (i + prefetch_distance < n)
            __builtin_prefetch(&SA[(SA[i + prefetch_distance] & name_pos_mask) >> 1], 1);
        uint32_t e = SA[i];
        SA[(e & name_pos_mask) >> 1] = names;
        names += e >> 31;
    }
    // Every slot is stored at the next free place of T1 and the place kept
    // only for a name, without a branch on which it is. The pass ends at
    // the last name, so no store goes past SA's end; the stores go at or
    // above n/2, past every slot still to be read.
    uint32_t* T1 = SA + n - m;
    uint32_t d = 0;
    for (uint32_t p = 0; d < m; ++p) {
        uint32_t e = SA[p];
        T1[d] = e;
        d += e != empty;
    }
    BWT16_COUNT(sorter, uint64_t{n} + m);
    return names;
}

// names_to_text on the team, its passes in blocks: the emptying of
// SA[0..n/2); the naming, where the blocks of SA[n-m..n) count their marks
// and each names its own from the count of the blocks before it; the
// gather, where the blocks of SA[0..n/2) count the slots that hold a name
// and each moves its own from the count before it. Reads and stores of each
// pass go to slots that do not overlap (SA[n-m..n) and SA[0..n/2)). False,
// having changed nothing, where a pass takes one thread.
bool team_names_to_text(uint32_t n, uint32_t m, uint32_t* SA, const forward_plan& plan,
                        uint32_t& names)
{
    uint32_t t = pass_threads(plan, m), half = n / 2;
    if (t < 2)
        return false;
    team_fill(SA, 0, half, empty, plan);
    const uint32_t* sorted = SA + n - m;
    uint32_t counts[max_forward_threads];
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t count = 0;
        for (uint32_t i = block_lo(m, t, b), hi = block_lo(m, t, b + 1); i < hi; ++i)
            count += sorted[i] >> 31;
        counts[b] = count;
    });
    uint32_t start[max_forward_threads];
    names = block_starts(counts, t, start);
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t name = start[b];
        for (uint32_t i = block_lo(m, t, b), hi = block_lo(m, t, b + 1); i < hi; ++i) {
            if (i + prefetch_distance < hi)
                __builtin_prefetch(&SA[(sorted[i + prefetch_distance] & name_pos_mask) >> 1], 1);
            uint32_t e = sorted[i];
            SA[(e & name_pos_mask) >> 1] = name;
            name += e >> 31;
        }
    });
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t count = 0;
        for (uint32_t p = block_lo(half, t, b), hi = block_lo(half, t, b + 1); p < hi; ++p)
            count += SA[p] != empty;
        counts[b] = count;
    });
    [[maybe_unused]] uint32_t total = block_starts(counts, t, start);  // read only by the check
    BWT16_ASSERT(total == m);
    uint32_t* T1 = SA + n - m;
    // As in names_to_text, each slot is stored at the next free place and
    // the place kept only for a name; a block ends at its last name, so it
    // stores nothing where the next block's names go.
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t d = start[b], end = d + counts[b];
        for (uint32_t p = block_lo(half, t, b); d < end; ++p) {
            uint32_t e = SA[p];
            T1[d] = e;
            d += e != empty;
        }
    });
    BWT16_COUNT(sorter, uint64_t{n} + m);
    return true;
}

// The LMS positions of T in text order to SA[n-m..n) and their count of
// each of the k symbols to lms_count, on the team: the text in a block for
// each thread, each block counting into a table of its own (block_tables,
// in room where it fits), the tables then summed bucket by bucket. False,
// having changed nothing, where a pass takes one thread or the tables find
// no room.
bool team_lms_and_counts(const uint32_t* T, uint32_t n, uint32_t k, [[maybe_unused]] uint32_t m,
                         uint32_t* SA, uint32_t* lms_count, spare_room room,
                         const forward_plan& plan)
{
    uint32_t t, *tables;
    std::unique_ptr<uint32_t[]> owned;
    lms_blocks lb;
    if (!lms_block_tables(T, n, k, room, plan, t, tables, owned, lb))
        return false;
    BWT16_ASSERT(lb.total == m);
    team_fill(tables, 0, t * k, 0u, plan);
    team_each_lms(T, n, lb, plan, [&](uint32_t b, uint32_t j, uint32_t r) {
        SA[n - 1 - r] = j;
        ++tables[uint64_t{b} * k + T[j]];
    });
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        for (uint32_t c = block_lo(k, t, b), hi = block_lo(k, t, b + 1); c < hi; ++c) {
            uint32_t sum = 0;
            for (uint32_t q = 0; q < t; ++q)
                sum += tables[uint64_t{q} * k + c];
            lms_count[c] = sum;
        }
    });
    BWT16_COUNT(sorter, 2 * uint64_t{t} * k);
    return true;
}

// Stage 3's seeds: SA[0..m) holds the reduced suffix array; maps its ranks
// back to LMS positions and places them, in exact order, at their bucket
// tails, marked before_l, every other slot empty. Sorted LMS suffixes go bucket by bucket,
// so counting them per bucket on the way (into B's second half, k slots
// of its 2k) tells each one's bucket without reading its symbol again at
// random. room: free slots for the team's tables.
void seed_sorted(const uint32_t* T, uint32_t n, uint32_t k, uint32_t m, uint32_t* SA,
                 const uint32_t* cnt, uint32_t* B, spare_room room, const forward_plan& plan)
{
    uint32_t* lms_count = B + k;
    if (pass_threads(plan, m) >= 2) {
        // sorted_lms with the random gather on the team, and the positions
        // and their counts too where the tables find room.
        if (!team_lms_and_counts(T, n, k, m, SA, lms_count, room, plan)) {
            std::fill(lms_count, lms_count + k, 0u);
            uint32_t dst = n;
            each_lms_from_right(T, n, [&](uint32_t j) {
                SA[--dst] = j;
                ++lms_count[T[j]];
            });
        }
        team_ranks_to_lms(SA, n, m, plan);
    } else {
        sorted_lms(T, n, k, m, SA, lms_count);
    }
    team_fill(SA, m, n, empty, plan);
    set_buckets<true>(T, n, k, cnt, B);
    // Each store lands at or above the slot it came from.
    uint32_t i = m;
    for (uint32_t c = k; c-- > 0;) {
        uint32_t tail = B[c];
        for (uint32_t r = lms_count[c]; r > 0; --r) {
            uint32_t j = SA[--i];
            SA[i] = empty;
            SA[--tail] = j | before_l;
        }
    }
    BWT16_COUNT(sorter, 2 * uint64_t{n} + m + 2 * uint64_t{k});
}

// SA-IS over T[0..n), k symbols, naming in stage 1: cnt holds T's symbol
// counts on entry and is kept; BX (2k slots) is scratch; below is free for
// the level below.
void sais_named(const uint32_t* T, uint32_t n, uint32_t k, uint32_t* SA, const uint32_t* cnt,
                uint32_t* BX, spare_room below, const forward_plan& plan)
{
    uint32_t m = 0, names = 0;
    REDUCED_TIMED("seed 1", m = seed_lms_named(T, n, k, SA, cnt, BX,
                                               room_clear_of(below, BX, 2 * k), plan));
    if (k > far_buckets) {
        REDUCED_TIMED("name_l far", name_l<true>(T, n, k, SA, cnt, BX));
        REDUCED_TIMED("name_s", name_s<true>(T, n, k, SA, cnt, BX));
    } else {
        REDUCED_TIMED("name_l", name_l<false>(T, n, k, SA, cnt, BX));
        REDUCED_TIMED("name_s", name_s<false>(T, n, k, SA, cnt, BX));
    }
    REDUCED_TIMED("names_to_text", if (!team_names_to_text(n, m, SA, plan, names))
                                       names = names_to_text(n, m, SA));
#ifdef BWT16_REDUCED_TIMES
    std::fprintf(stderr, "named level n %u k %u m %u names %u threads %u\n", n, k, m, names,
                 plan.threads);
#endif
    sort_level(SA, n, m, names, below, plan);
    REDUCED_TIMED("seed_sorted",
                  seed_sorted(T, n, k, m, SA, cnt, BX, room_clear_of(below, BX, 2 * k), plan));
    induce_typed<false>(T, n, k, SA, cnt, BX);
}

// ---------------------------------------------------------------------------
// The in-place form.
//
// The names are renamed to slots. Suffixes starting with name c fill
// bucket c of the suffix array: its L-type suffixes first, then its S-type
// ones. An L-type position becomes the last slot of its bucket's L part,
// an S-type position the first slot of its bucket's S part. The order of
// suffixes and every position's type stay as they were (equal names have
// equal types only when they were the same name and type, and within a
// name L-type suffixes sort first). So each part of a bucket holds one
// symbol's suffixes, and that symbol is a slot of the part.
//
// The slot holds the part's moving pointer, tagged, until the last suffix
// of the part overwrites it: the L part fills upwards towards its symbol's
// slot, the S part downwards towards its own. Scans skip tagged slots.
// Positions are below 2^30, so the two top bits tell entries apart: 00 a
// position, 10 an LMS-marked position (stage 1's S-scan), 01 a live
// pointer, 11 a pointer left from stage 1's seeding, or empty.
//
// Stage 1's pointers come from the bucket layout that naming leaves in
// SA: for the bucket of each name, at its first slot h, its size (bit 31:
// a bucket of one whose suffix is L-type) and, for a size of two or more,
// at h+1 the size of its L part. Later pointers are counted into place by a
// pass over the text.
constexpr uint32_t tag_mask = 0xC0000000u;
constexpr uint32_t live = 0x40000000u;
constexpr uint32_t seeding = 0xC0000000u;
constexpr uint32_t slot_mask = 0x3FFFFFFFu;
constexpr uint32_t single_l = 0x80000000u;

// Bucket layout: one more L-type suffix in the bucket at h (a bucket of
// one has at most one). Branch-free, as sizes of one and two mix at random.
inline void count_l_in_layout(uint32_t* SA, uint32_t h)
{
    bool big = (SA[h] & slot_mask) >= 2;
    SA[h + big] += big ? 1 : single_l;
}

// The size of the L part of the bucket at h. SA[h+1] is read even for a
// bucket of one: for the last bucket it is the slot after the layout, in
// the reduced string or the free middle.
inline uint32_t l_size_in_layout(const uint32_t* SA, uint32_t h)
{
    uint32_t head = SA[h], next = SA[h + 1];
    return (head & slot_mask) >= 2 ? next : head >> 31;
}

// Names to bucket heads, the number of smaller names; SA[0..k) is scratch.
void dense_to_heads(uint32_t* T, uint32_t n, uint32_t k, uint32_t* SA)
{
    std::fill(SA, SA + k, 0u);
    for (uint32_t i = 0; i < n; ++i) {
        if (i + slot_prefetch < n)
            __builtin_prefetch(&SA[T[i + slot_prefetch]]);
        ++SA[T[i]];
    }
    uint32_t sum = 0;
    for (uint32_t c = 0; c < k; ++c) {
        uint32_t count = SA[c];
        SA[c] = sum;
        sum += count;
    }
    rename_through(T, n, SA);
    BWT16_COUNT(sorter, 2 * uint64_t{n} + 2 * uint64_t{k});
}

// The first level sorted in place starts from dense names (0..k-1) and goes
// straight to the slots of their parts, with stage 1's pointers set, from
// two numbers a name: its occurrences and how many of them are L-type. A
// name's parts start at its head (the occurrences of smaller names) and
// its S part at its base, the head plus its L-type occurrences.

// Counts both numbers in one pass, packed in SA[c]: the occurrences in the
// low 16 bits, the L-type ones in the high 16. Exact when every name occurs
// fewer than 2^16 times, which holds exactly when the low halves sum to n
// (a name that wraps leaves less). On success SA[c] becomes the base of c;
// otherwise SA[0..k) is left for count_bases to redo.
bool packed_bases(const uint32_t* T, uint32_t n, uint32_t k, uint32_t* SA)
{
    std::fill(SA, SA + k, 0u);
    each_type_from_right(
        T, n, [&](uint32_t i, bool s) { SA[T[i]] += 1 + (static_cast<uint32_t>(!s) << 16); }, SA);
    uint64_t total = 0;
    for (uint32_t c = 0; c < k; ++c)
        total += SA[c] & 0xFFFFu;
    BWT16_COUNT(sorter, uint64_t{n} + k);
    if (total != n)
        return false;
    uint32_t head = 0;
    for (uint32_t c = 0; c < k; ++c) {
        uint32_t w = SA[c];
        SA[c] = head + (w >> 16);
        head += w & 0xFFFFu;
    }
    BWT16_COUNT(sorter, uint64_t{k});
    return true;
}

// The bases of the k names in SA[0..k): packed, in one counting pass, or
// where a name occurs 2^16 times or more, in two: the occurrences, their
// sums, then the L-type ones added.
void count_bases(const uint32_t* T, uint32_t n, uint32_t k, uint32_t* SA)
{
    if (packed_bases(T, n, k, SA))
        return;
    count_symbols(T, n, k, SA);
    uint32_t sum = 0;
    for (uint32_t c = 0; c < k; ++c) {
        uint32_t count = SA[c];
        SA[c] = sum;
        sum += count;
    }
    each_type_from_right(
        T, n, [&](uint32_t i, bool s) { SA[T[i]] += !s; }, SA);
    BWT16_COUNT(sorter, 2 * uint64_t{n} + k);
}

// Dense names to the slots of their parts through their bases in SA: an
// L-type position to the base's slot less one, the last of its L part, an
// S-type one to the base. The types are recomputed on the names as they
// were: next is position i+1's name, T[i+1] already renamed.
void dense_to_part_slots(uint32_t* T, uint32_t n, const uint32_t* SA)
{
    bool s = false;
    uint32_t next = T[n - 1];
    T[n - 1] = SA[next] - 1;
    for (uint32_t i = n - 1; i-- > 0;) {
        if (i >= slot_prefetch)
            __builtin_prefetch(&SA[T[i - slot_prefetch]]);
        uint32_t c = T[i];
        s = c < next || (c == next && s);
        T[i] = SA[c] - !s;
        next = c;
    }
    BWT16_COUNT(sorter, uint64_t{n});
}

// Stage 1's pointers counted from the text, SA[0..n) empty: each L part at
// its first slot (its symbol, the part's last slot, less one for each more
// L-type occurrence), each S part at its last (its symbol, the part's first
// slot, plus one for each more), tagged for seeding. A slot of 2^30 - 1
// would read as empty; n is below 2^30. Without a branch on the type.
void point_parts_for_seeding(const uint32_t* T, uint32_t n, uint32_t* SA)
{
    std::fill(SA, SA + n, empty);
    each_type_from_right(
        T, n,
        [&](uint32_t i, bool s) {
            uint32_t c = T[i], u = SA[c];
            uint32_t first = (s ? seeding : live) | c, more = s ? u + 1 : u - 1;
            SA[c] = u == empty ? first : more;
        },
        SA);
    BWT16_COUNT(sorter, 2 * uint64_t{n});
}

// Dense names (0..k-1) to the slots of their parts, stage 1's pointers set
// in SA[0..n), as pointers_from_layout leaves them.
void dense_to_parts(uint32_t* T, uint32_t n, uint32_t k, uint32_t* SA)
{
    REDUCED_TIMED("count_bases", count_bases(T, n, k, SA));
    REDUCED_TIMED("dense_to_part_slots", dense_to_part_slots(T, n, SA));
    REDUCED_TIMED("point_parts_for_seeding", point_parts_for_seeding(T, n, SA));
}

// Bucket heads to the slots of their parts (see above): an L-type position
// to the last slot of its bucket's L part, an S-type one to the first of
// its S part. The types are recomputed on the heads as they were: next is
// position i+1's head, T[i+1] already renamed.
void heads_to_parts(uint32_t* T, uint32_t n, const uint32_t* SA)
{
    bool s = false;
    uint32_t next = T[n - 1];
    T[n - 1] = next + l_size_in_layout(SA, next) - 1;
    for (uint32_t i = n - 1; i-- > 0;) {
        if (i >= slot_prefetch)
            __builtin_prefetch(&SA[T[i - slot_prefetch]]);
        uint32_t h = T[i];
        s = h < next || (h == next && s);
        T[i] = h + l_size_in_layout(SA, h) - !s;
        next = h;
    }
    BWT16_COUNT(sorter, uint64_t{n});
}

// Heads to dense names, for a level that sorts with bucket arrays after
// all: the buckets in the layout, counted from the first.
void heads_to_dense(uint32_t* T, uint32_t n, uint32_t* SA)
{
    uint32_t name = 0;
    for (uint32_t h = 0; h < n;) {
        uint32_t size = SA[h] & slot_mask;
        SA[h] = name++;
        h += size;
    }
    rename_through(T, n, SA);
    BWT16_COUNT(sorter, 2 * uint64_t{n});
}

// Stage 1's start from the bucket layout in SA[0..n): SA empty, each L part
// pointed at its first slot, each S part at its last (tagged for seeding).
// One pass over SA in order.
void pointers_from_layout(uint32_t* SA, uint32_t n)
{
    for (uint32_t h = 0; h < n;) {
        uint32_t size = SA[h] & slot_mask, l_size = l_size_in_layout(SA, h);
        std::fill(SA + h, SA + h + size, empty);
        if (l_size > 0)
            SA[h + l_size - 1] = live | h;
        if (l_size < size)
            SA[h + l_size] = seeding | (h + size - 1);
        h += size;
    }
    BWT16_COUNT(sorter, uint64_t{n});
}

// Bucket heads to the slots of their parts, stage 1's pointers set from
// the layout naming left.
void heads_to_parts_pointed(uint32_t* T, uint32_t n, uint32_t* SA)
{
    REDUCED_TIMED("heads_to_parts", heads_to_parts(T, n, SA));
    REDUCED_TIMED("pointers_from_layout", pointers_from_layout(SA, n));
}

// Points each L part at its first slot: an L-type symbol c is its part's
// last slot, so the count goes down from c. The L parts are empty.
void point_l_parts(const uint32_t* T, uint32_t n, uint32_t* SA)
{
    each_type_from_right(
        T, n,
        [&](uint32_t i, bool s) {
            // An S-type position updates a dummy: no branch on the type.
            uint32_t c = T[i], dummy = 0;
            uint32_t* slot = s ? &dummy : &SA[c];
            uint32_t u = *slot;
            *slot = u == empty ? live | c : u - 1;
        },
        SA);
    BWT16_COUNT(sorter, n);
}

// Points each S part at its last slot, counting up from its symbol, the
// part's first slot. A slot not yet holding a live pointer (empty, a seed,
// a pointer left from seeding) starts a new count: no live pointer is left
// once the L-scan is done, as every L part is full.
void point_s_parts(const uint32_t* T, uint32_t n, uint32_t* SA)
{
    each_type_from_right(
        T, n,
        [&](uint32_t i, bool s) {
            uint32_t c = T[i], dummy = 0;
            uint32_t* slot = s ? &SA[c] : &dummy;
            uint32_t u = *slot;
            *slot = (u & tag_mask) == live ? u + 1 : live | c;
        },
        SA);
    BWT16_COUNT(sorter, n);
}

// Places j in the L part whose last slot is c, or in the S part whose first
// slot is c; the last one placed lands on c itself. Without a branch: where
// buckets hold one or two suffixes, whether a placement is the last is a
// coin toss.
inline void place_l(uint32_t* SA, uint32_t c, uint32_t j)
{
    uint32_t p = SA[c] & slot_mask;
    uint32_t pointer = live | (p + 1);
    SA[p] = j;
    SA[c] = p == c ? j : pointer;
}

template <uint32_t tag>
inline void place_s(uint32_t* SA, uint32_t c, uint32_t entry)
{
    uint32_t p = SA[c] & slot_mask;
    uint32_t pointer = tag | (p - 1);
    SA[p] = entry;
    SA[c] = p == c ? entry : pointer;
}

// The second step of the scans' read-ahead: the symbol before entry e,
// asked for prefetch_distance entries ahead, has arrived by now; start the
// load of its part's pointer slot. Empty slots and pointers read position 0.
inline void prefetch_pointer(const uint32_t* T, uint32_t n, const uint32_t* SA, uint32_t e)
{
    uint32_t j = e & pos_mask;
    j = j < n ? j : 0;
    __builtin_prefetch(&SA[T[j - (j > 0)]]);
}

// induce.h's prefetch_preceding with a non-temporal hint (see prefetch_typed).
inline void prefetch_preceding_once(const uint32_t* T, uint32_t n, uint32_t e)
{
    uint32_t j = e & pos_mask;
    j = j < n ? j : 0;
    __builtin_prefetch(&T[j - (j > 0)], 0, 0);
}

// The L-scan over pointers in place (the L parts pointed). Entries are
// L-type suffixes or LMS seeds; for both, j-1 is L-type exactly when
// T[j-1] >= T[j].
void induce_l_in_place(const uint32_t* T, uint32_t n, uint32_t* SA)
{
    BWT16_COUNT(sorter, n);
    place_l(SA, T[n - 1], n - 1);
    // With ahead, slot i + prefetch_distance is known to exist; that part
    // is unrolled, as in the typed scans.
    auto step = [&](uint32_t i, auto ahead) {
        if (ahead || i + prefetch_distance < n)
            prefetch_preceding_once(T, n, SA[i + prefetch_distance]);
        if (ahead || i + prefetch_distance / 2 < n)
            prefetch_pointer(T, n, SA, SA[i + prefetch_distance / 2]);
        uint32_t j = SA[i];
        if (j >= live)
            return;  // empty, or a pointer
        if (j > 0 && T[j - 1] >= T[j])
            place_l(SA, T[j - 1], j - 1);
    };
    uint32_t i = 0;
#pragma GCC unroll 4
    for (; i + prefetch_distance < n; ++i)
        step(i, std::true_type{});
    for (; i < n; ++i)
        step(i, std::false_type{});
}

// The S-scan over pointers in place. Where T[j-1] == T[j] the two have the
// same type, and j at slot i is S-type exactly when i > T[j]: an S part's
// symbol is its first slot, which j-1, smaller than j, still has to fill or
// pass; an L part's symbol is its last slot, which j-1, greater than j,
// lies at or below.
template <bool mark_lms>
void induce_s_in_place(const uint32_t* T, uint32_t n, uint32_t* SA)
{
    BWT16_COUNT(sorter, n);
    // With ahead, i >= prefetch_distance; that part is unrolled.
    auto step = [&](uint32_t i, auto ahead) {
        if (ahead || i >= prefetch_distance)
            prefetch_preceding_once(T, n, SA[i - prefetch_distance]);
        if (ahead || i >= prefetch_distance / 2)
            prefetch_pointer(T, n, SA, SA[i - prefetch_distance / 2]);
        uint32_t e = SA[i];
        if (e & live)
            return;  // empty, or a pointer (no pointer left from seeding)
        uint32_t j = e & pos_mask;
        if (j == 0)
            return;
        uint32_t a = T[j - 1], b = T[j];
        if (a < b || (a == b && i > b)) {
            uint32_t entry = j - 1;
            if (mark_lms && j > 1 && T[j - 2] > a)
                entry |= lms_mark;
            place_s<live>(SA, a, entry);
        }
    };
    uint32_t i = n;
#pragma GCC unroll 4
    while (i > prefetch_distance)
        step(--i, std::true_type{});
    while (i > 0)
        step(--i, std::false_type{});
}

// Names the m sorted LMS substrings in SA[0..m) by their bucket heads in
// the reduced problem (the rank of the first substring equal to each),
// writes them in text order to SA[n-m..n) and leaves the reduced problem's
// bucket layout in SA[0..m); returns the number of names. As name_lms, with
// each bucket's size stored at its head once its last substring is read.
uint32_t name_lms_heads(const uint32_t* T, uint32_t n, uint32_t m, uint32_t* SA)
{
    uint32_t next = n;
    each_lms_from_right(T, n, [&](uint32_t j) {
        SA[m + (j >> 1)] = next - j + 1;
        next = j;
    });
    uint32_t names = 0, head = 0, prev = empty, prev_len = 0;
    auto close_bucket = [&](uint32_t end) {
        SA[head] = end - head;
        if (end - head >= 2)
            SA[head + 1] = 0;
    };
    for (uint32_t i = 0; i < m; ++i) {
        prefetch_substring(T, m, SA, i);
        uint32_t j = SA[i];
        uint32_t len = SA[m + (j >> 1)];
        bool same = same_substring(T, n, j, len, prev, prev_len);
        BWT16_COUNT(sorter, len);
        if (!same) {
            if (i > 0)
                close_bucket(i);
            head = i;
            ++names;
        }
        SA[m + (j >> 1)] = head;
        prev = j;
        prev_len = len;
    }
    close_bucket(m);
    // In text order from the right, with each position's type, counting the
    // L parts into the layout.
    uint32_t dst = n, right = 0;
    bool s = false, last = true;
    each_lms_from_right(T, n, [&](uint32_t j) {
        uint32_t h = SA[m + (j >> 1)];
        SA[--dst] = h;
        s = !last && (h < right || (h == right && s));
        if (!s)
            count_l_in_layout(SA, h);
        right = h;
        last = false;
    });
    BWT16_COUNT(sorter, 3 * uint64_t{n});
    return names;
}

// Stage 1's seeds in place, the parts pointed from the bucket layout: the
// LMS positions at the tails of their S parts, in any order.
void seed_lms_unsorted(const uint32_t* T, uint32_t n, uint32_t* SA)
{
    each_lms_from_right(T, n, [&](uint32_t j) {
        if (j >= slot_prefetch)
            __builtin_prefetch(&SA[T[j - slot_prefetch]]);
        place_s<seeding>(SA, T[j], j);
    });
    BWT16_COUNT(sorter, uint64_t{n});
}

// Stage 3's seeding in place: the m sorted LMS suffixes in SA[0..m) go to
// the first slots of their S parts, in order. Those with the same symbol c
// are adjacent; the one of rank r goes to c plus its place in its run, a
// slot at or above r, so going from the greatest down never overwrites an
// entry not yet moved. Anywhere in the S part serves: the L-scan meets the
// seeds of a bucket after its L part either way, and the S-scan overwrites
// them before it reads them.
void seed_lms_in_place(const uint32_t* T, uint32_t n, uint32_t m, uint32_t* SA)
{
    std::fill(SA + m, SA + n, empty);
    for (uint32_t r = m; r > 0;) {
        uint32_t c = T[SA[r - 1]];
        uint32_t a = r - 1;
        while (a > 0 && T[SA[a - 1]] == c) {
            if (a > prefetch_distance)
                __builtin_prefetch(&T[SA[a - 1 - prefetch_distance]]);
            --a;
        }
        for (uint32_t q = r; q-- > a;) {
            uint32_t j = SA[q];
            SA[q] = empty;
            SA[c + (q - a)] = j;
        }
        r = a;
    }
    BWT16_COUNT(sorter, n + 2 * uint64_t{m});
}

// sort_nearly_unique for names that are bucket heads, with no head table:
// each suffix goes to the first empty slot from its head on. A bucket of c
// suffixes has c slots and takes 1 + 2 + ... + c probes, so all of them
// take at most the repeated positions squared, which the caller keeps
// within m.
void sort_nearly_unique_heads(uint32_t* SA, const uint32_t* T1, uint32_t m)
{
    std::fill(SA, SA + m, empty);
    for (uint32_t i = 0; i < m; ++i) {
        if (i + slot_prefetch < m)
            __builtin_prefetch(&SA[T1[i + slot_prefetch]]);
        uint32_t h = T1[i];
        while (SA[h] != empty) {
            ++h;
            BWT16_COUNT(sorter, 1);
        }
        SA[h] = i;
    }
    BWT16_COUNT(sorter, 2 * uint64_t{m});
    sort_equal_runs(SA, T1, m);
}

// Whether a level's repeated names are few enough for sort_nearly_unique.
bool nearly_unique(uint32_t m, uint32_t k1)
{
    uint64_t repeated = 2 * uint64_t{m - k1};
    return repeated * repeated <= m;
}

// Whether a level's buckets fit in the free middle SA[m..n-m), for one of
// the fast forms.
bool buckets_fit(uint32_t n, uint32_t m, uint32_t k1) { return k1 <= n - 2 * m; }

void sort_reduced_heads(uint32_t* SA, uint32_t n, uint32_t m, uint32_t k1, spare_room spare,
                        const forward_plan& plan);

// SA-IS over T[0..n), whose symbols are slots of their parts (see above),
// with SA[0..n) as its only memory; SA holds stage 1's pointers on entry,
// the rest of it empty; below is free for the level below.
// Stage 1 sorts the LMS substrings into SA[0..m) with the two scans from
// unsorted seeds; stage 3 induces the whole from the sorted ones.
void sais_in_place(const uint32_t* T, uint32_t n, uint32_t* SA, spare_room below,
                   const forward_plan& plan)
{
    uint32_t m = 0, names = 0;
    REDUCED_TIMED("seed_lms_unsorted", seed_lms_unsorted(T, n, SA));
    REDUCED_TIMED("induce_l 1", induce_l_in_place(T, n, SA));
    REDUCED_TIMED("point_s_parts 1", point_s_parts(T, n, SA));
    REDUCED_TIMED("induce_s 1", induce_s_in_place<true>(T, n, SA));
    REDUCED_TIMED("compact_lms", m = compact_lms(SA, n));
    REDUCED_TIMED("name_lms_heads", names = name_lms_heads(T, n, m, SA));
    sort_reduced_heads(SA, n, m, names, below, plan);
    REDUCED_TIMED("ranks_to_positions", ranks_to_positions(T, n, m, SA, plan));
    REDUCED_TIMED("seed_lms_in_place", seed_lms_in_place(T, n, m, SA));
    REDUCED_TIMED("point_l_parts", point_l_parts(T, n, SA));
    REDUCED_TIMED("induce_l 3", induce_l_in_place(T, n, SA));
    REDUCED_TIMED("point_s_parts 3", point_s_parts(T, n, SA));
    REDUCED_TIMED("induce_s 3", induce_s_in_place<false>(T, n, SA));
}

// sort_level for names that are bucket heads, their layout in SA[0..m).
void sort_reduced_heads(uint32_t* SA, uint32_t n, uint32_t m, uint32_t k1, spare_room spare,
                        const forward_plan& plan)
{
    uint32_t* T1 = SA + n - m;
    if (k1 == m) {  // the heads are 0..m-1
        for (uint32_t i = 0; i < m; ++i)
            SA[T1[i]] = i;
        return;
    }
    if (buckets_fit(n, m, k1) || k1 <= spare.size) {
        heads_to_dense(T1, m, SA);
        sort_level(SA, n, m, k1, spare, plan);
        return;
    }
    BWT16_COUNT(in_place, m);
    if (nearly_unique(m, k1)) {
        sort_nearly_unique_heads(SA, T1, m);
        return;
    }
    heads_to_parts_pointed(T1, m, SA);
    sais_in_place(T1, m, SA, larger({SA + m, n - 2 * m}, spare), plan);
}

// sort_reduced with spare room beyond the middle (see spare_room).
void sort_level(uint32_t* SA, uint32_t n, uint32_t m, uint32_t k1, spare_room spare,
                const forward_plan& plan)
{
    uint32_t* T1 = SA + n - m;
    if (k1 == m) {
        for (uint32_t i = 0; i < m; ++i)
            SA[T1[i]] = i;
        return;
    }
    spare_room middle{SA + m, n - 2 * m}, below{nullptr, 0};
    if (nearly_unique(m, k1)) {
        if (uint32_t* head = place_tables(middle, spare, k1, 0, below)) {
            sort_nearly_unique(SA, T1, m, k1, head);
            return;
        }
    }
    // Naming in the scans doubles the bucket table they touch at random.
    // Where names are many (above one in eight positions) the substrings
    // are mostly unique and differ early, and comparing them costs less.
    bool name_in_scans = 8 * uint64_t{k1} <= m;
    uint32_t* named = name_in_scans ? place_tables(middle, spare, 3 * uint64_t{k1}, k1, below)
                                    : nullptr;
    if (uint32_t* cnt = named) {
        count_symbols(T1, m, k1, cnt);
        sais_named(T1, m, k1, SA, cnt, cnt + k1, below, plan);
        return;
    }
    if (uint32_t* cnt = place_tables(middle, spare, 2 * uint64_t{k1}, k1, below)) {
        count_symbols(T1, m, k1, cnt);
        sais_buckets(T1, m, k1, SA, cnt, cnt + k1, below, plan);
        return;
    }
    if (uint32_t* B = place_tables(middle, spare, k1, 0, below)) {
        sais_buckets(T1, m, k1, SA, nullptr, B, below, plan);
        return;
    }
    BWT16_COUNT(in_place, m);
    if (nearly_unique(m, k1)) {
        dense_to_heads(T1, m, k1, SA);
        sort_nearly_unique_heads(SA, T1, m);
        return;
    }
    dense_to_parts(T1, m, k1, SA);
    sais_in_place(T1, m, SA, larger(middle, spare), plan);
}

}  // namespace

void sort_reduced(uint32_t* SA, uint32_t n, uint32_t m, uint32_t k1, const forward_plan& plan)
{
    // The levels' passes report their team apart from level 0's, and take
    // a lower floor: they start their threads a few times a level, and a
    // level's pass reads names and LMS lengths at random, some ns a
    // position, against the 0.1 ms or so a team takes to start.
    forward_plan levels = plan;
    levels.pass_team = plan.reduced_team;
    if (levels.pass_block == 0)
        levels.pass_block = reduced_pass_block;
    sort_level(SA, n, m, k1, {nullptr, 0}, levels);
}

}  // namespace bwt16::detail
