#include "bwt16/suffix_sort.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "bwt16/direct_lms.h"
#include "bwt16/induce.h"
#include "bwt16/level0.h"
#include "bwt16/name_bits.h"
#include "bwt16/phase_times.h"
#include "bwt16/reduced_sort.h"
#include "bwt16/team_passes.h"
#include "symbolfile/check.h"
#include "symbolfile/tables.h"
#include "symbolfile/work_count.h"
#ifdef BWT16_PHASE_TIMES
#include <chrono>
#endif

namespace bwt16::detail {
namespace {

using namespace induce;

// Level 0 (level0_k buckets) has steps tuned for its alphabet; the levels
// below are reduced_sort.cpp's.

// Stage 1 names the LMS substrings while it sorts them (as in Bingmann,
// Fischer and Osipov's external induced sorting, 2013): entries that sort
// equal so far form classes, contiguous in SA, and two entries placed one
// after the other in a bucket are equal exactly when their inducers were,
// which each bucket's class of its last inducer tells. One bit of the
// entry, boundary, records it: in the L-scan, "differs from the entry on
// my left"; in the S-scan, "differs from the entry on my right" (each the
// side the bucket fills from). Positions stay below 2^30.
//
// The other bit, before_s, is the type of the suffix before the entry's,
// taken when the entry is placed (its symbol and the one before it are
// read then, side by side): the scans read the text only for entries that
// induce, and never to learn a type. An entry of type X induces in the
// X-scan exactly when the suffix before it is of type X too; an L-type
// entry induces in the S-scan exactly when the one before is S; an S-type
// entry without before_s is LMS. Position 0 has no suffix before it: it
// carries before_s, so that the L-scan passes it, and the S-scan tests for
// it. LMS seeds have no before_s. An empty slot holds before_s and no
// boundary: the L-scan passes it, and a look-ahead may read it as a
// position. Its position is 1 (name_empty) where the seeds went by groups;
// where they went directly, the slot of its bucket's first seed (the
// bucket's end when it has none; never 0, as an empty slot lies below it),
// which the L-scan by parts reads at its bucket's pointer to learn where
// the seeds start.
// (The bits themselves: name_bits.h.)
constexpr uint32_t name_empty = before_s | 1;
// A slot of SA[0..n/2) that holds no name on the way to T1 (names are
// below 2^30).
constexpr uint32_t unnamed = 0xFFFFFFFFu;

// Starts the fetch, for writing, of the cache line that a bucket filled
// one slot at a time writes after the one holding slot: the line below
// where it fills down from its tail, the line above where it fills up
// from its head. Where many buckets fill at once (seeding, and both
// stage-1 scans on data with many symbols), most stores find their line
// cold, and store after store would wait for its line to come in while
// the next stores queue behind it; asked for some stores ahead, the line
// is mostly there. Where it already is, the hint costs one instruction.
// A hint never faults, so the address is formed as a plain number (it may
// lie just outside SA).
template <bool down>
inline void prefetch_next_line(const uint32_t* SA, uint32_t slot)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(SA + slot);
    __builtin_prefetch(reinterpret_cast<const void*>(down ? at - 64 : at + 64), 1);
}

// Bucket c's slots [start, first) below its seeds made empty (see above),
// and its leftmost seed, if any (below end), given the boundary.
inline void level0_seed_empties(uint32_t* SA, uint32_t start, uint32_t first, uint32_t end)
{
    std::fill(SA + start, SA + first, before_s | first);
    if (first != end)
        SA[first] |= boundary;
}

// Stage 1's seeds: every LMS position at its bucket's tail, in text order
// from the right, its slot found from the bucket's pointer; returns their
// count. Seeds of one bucket are equal (an LMS prefix of one symbol), so
// only the leftmost of each carries the boundary. Every other slot is
// empty, naming its bucket's first seed.
uint32_t level0_seed_direct(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                            uint32_t* B)
{
    set_buckets<true>(T, n, level0_k, cnt, B);
    uint32_t m = 0;
    each_lms_from_right(T, n, [&](uint32_t j) {
        uint32_t slot = --B[T[j]];
        SA[slot] = j;
        prefetch_next_line<true>(SA, slot);
        ++m;
    });
    for (uint32_t c = 0, start = 0; c < level0_k; ++c) {
        level0_seed_empties(SA, start, B[c], start + cnt[c]);
        start += cnt[c];
    }
    return m;
}

// On symbols spread evenly over the alphabet, seeds placed one by one go
// to tens of thousands of places at once, a cache miss each. There they go
// in two steps through seed groups, runs of adjacent buckets of at most
// seed_group_cap slots in all: first each to its group's tail (a few
// hundred places at once, each written in sequence), tagged with its
// bucket within the group; then group by group, while its slots stay
// cached, the group is cleared and its seeds moved to their bucket tails,
// in the same order as level0_seed_direct's. On other inputs the seeds of
// nearby positions mostly share a few buckets, and one step is cheaper.
//
// The tag goes above the position: pos_bits are enough for every position,
// and a group spans at most 2^(32 - pos_bits) buckets. A group's seeds and
// its bucket pointers fit in B's second half side by side; the group tails
// go in its first half, the tags (while the first step lasts) in its second.
constexpr uint32_t seed_group_cap = 32768;

// Two steps when no bucket exceeds a group and the alphabet is used evenly:
// the chance that two positions hold the same symbol, sum(cnt^2) / n^2, is
// at most 2^-14.
bool seed_by_groups(uint32_t n, const uint32_t* cnt)
{
    uint64_t squares = 0;
    for (uint32_t c = 0; c < level0_k; ++c) {
        if (cnt[c] > seed_group_cap)
            return false;
        squares += uint64_t{cnt[c]} * cnt[c];
    }
    return squares <= (uint64_t{n} * n) >> 14;
}

// Bits for the positions 0..n-1 (n >= 2), and the buckets a group may span.
inline uint32_t seed_pos_bits(uint32_t n)
{
    return 32 - static_cast<uint32_t>(__builtin_clz(n - 1));
}

inline uint32_t seed_max_span(uint32_t pos_bits)
{
    return pos_bits <= 17 ? seed_group_cap : 1u << (32 - pos_bits);
}

// The seed group that starts at bucket c: returns the bucket after its
// last; size receives its slots.
inline uint32_t seed_group_end(const uint32_t* cnt, uint32_t c, uint32_t max_span, uint32_t& size)
{
    uint32_t sum = cnt[c], e = c + 1;
    while (e < level0_k && e - c < max_span && sum + cnt[e] <= seed_group_cap)
        sum += cnt[e++];
    size = sum;
    return e;
}

// The first step: group tails into ptr (one per group), each symbol's
// group and bucket within it into tag (tag[c] = group | bucket << 16),
// then every LMS position to its group; returns their count.
uint32_t level0_seed_groups(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                            uint32_t* ptr, uint32_t* tag, uint32_t pos_bits)
{
    uint32_t max_span = seed_max_span(pos_bits);
    for (uint32_t c = 0, g = 0, tail = 0; c < level0_k; ++g) {
        uint32_t size, e = seed_group_end(cnt, c, max_span, size);
        for (uint32_t first = c; c < e; ++c)
            tag[c] = g | (c - first) << 16;
        tail += size;
        ptr[g] = tail;
    }
    uint32_t m = 0;
    each_lms_from_right(T, n, [&](uint32_t j) {
        uint32_t t = tag[T[j]];
        SA[--ptr[t & 0xFFFF]] = j | (t >> 16) << pos_bits;
        ++m;
    });
    return m;
}

// The second step for the group of buckets [c, e), slots [lo, hi), its
// seeds in SA[p..hi), in text order: the slots cleared and the seeds moved
// to their bucket tails, the leftmost of each bucket with the boundary.
// work holds seed_group_cap seeds and as many bucket pointers.
void level0_seed_spread(uint32_t* SA, const uint32_t* cnt, uint32_t c, uint32_t e, uint32_t lo,
                        uint32_t hi, uint32_t p, uint32_t pos_bits, uint32_t* work)
{
    uint32_t* seeds = work;
    uint32_t* tails = work + seed_group_cap;
    std::copy(SA + p, SA + hi, seeds);
    std::fill(SA + lo, SA + hi, name_empty);
    for (uint32_t b = 0, tail = lo; b < e - c; ++b)
        tails[b] = tail += cnt[c + b];
    uint32_t mask = (1u << pos_bits) - 1;
    for (uint32_t q = hi - p; q-- > 0;) {
        uint32_t v = seeds[q];
        SA[--tails[v >> pos_bits]] = v & mask;
    }
    for (uint32_t b = 0, tail = lo; b < e - c; ++b) {
        tail += cnt[c + b];
        if (tails[b] != tail)
            SA[tails[b]] |= boundary;
    }
}

// Level 0's plain passes on a team (team_passes.h): the text in `blocks`
// equal blocks, the type at each block's top, the LMS positions each
// block holds (taken while stage 1 seeds them, for stage 3), and a table
// of level0_k entries for each block (allocated for the sort: 256 KiB a
// thread). Where blocks is 1, every pass runs on one thread.
struct level0_team {
    uint32_t blocks = 1;
    uint8_t s_top[max_forward_threads] = {};
    uint32_t lms[max_forward_threads] = {};
    table<uint32_t> tables;
    uint32_t* table_of(uint32_t b) const { return tables.get() + size_t{b} * level0_k; }
};

// The team for level 0 under plan: a block for each thread the passes may
// take, or one where they take one or the tables are refused.
void level0_team_for(const uint16_t* T, uint32_t n, const forward_plan& plan, level0_team& team)
{
    uint32_t t = pass_threads(plan, n);
    if (t < 2)
        return;
    team.tables = alloc_table<uint32_t>(size_t{t} * level0_k);
    if (!team.tables)
        return;
    team.blocks = t;
    lms_block_tops(T, n, t, t, plan, team.s_top);
}

// Block b's LMS positions from the right: each_lms_from_right within it.
template <class Visit>
inline void each_block_lms(const uint16_t* T, uint32_t n, const level0_team& team, uint32_t b,
                           Visit&& visit)
{
    each_lms_in(T, block_lo(n, team.blocks, b), block_lo(n, team.blocks, b + 1), team.s_top[b], visit);
}

// The blocks' per-key counts in their tables, keys [0, keys), become each
// block's pointer for the key: below ptr[key] the seeds of the blocks on
// its right, which are placed first; ptr[key] becomes the leftmost block's
// last pointer, as the one-thread placement leaves it. A slice of the keys
// for each thread.
void level0_block_pointers(const level0_team& team, uint32_t keys, uint32_t* ptr, const forward_plan& plan)
{
    uint32_t t = team.blocks;
    team_for(plan, t, t, [&](uint32_t s, uint32_t) {
        for (uint32_t key = block_lo(keys, t, s), end = block_lo(keys, t, s + 1); key < end; ++key) {
            uint32_t p = ptr[key];
            for (uint32_t b = t; b-- > 0;) {
                uint32_t* mine = team.table_of(b) + key;
                uint32_t here = *mine;
                *mine = p;
                p -= here;
            }
            ptr[key] = p;
        }
    });
}

// Counts each block's LMS positions under a key into its table, and their
// number into team.lms.
template <class Key>
void level0_count_blocks(const uint16_t* T, uint32_t n, level0_team& team, Key&& key,
                         const forward_plan& plan)
{
    team_for(plan, team.blocks, team.blocks, [&](uint32_t b, uint32_t) {
        uint32_t* mine = team.table_of(b);
        std::fill(mine, mine + level0_k, 0u);
        uint32_t m = 0;
        each_block_lms(T, n, team, b, [&](uint32_t j) {
            ++mine[key(j)];
            ++m;
        });
        team.lms[b] = m;
    });
}

uint32_t level0_team_lms(const level0_team& team)
{
    uint32_t m = 0;
    for (uint32_t b = 0; b < team.blocks; ++b)
        m += team.lms[b];
    return m;
}

// The slots in t slices, slice s the slots [block_lo(n, t, s),
// block_lo(n, t, s + 1)), a bucket's slots going to every slice they
// cross (one bucket may hold nearly all): first[s] receives the bucket
// that holds slice s's first slot, head[s] that bucket's first slot.
void level0_slot_slices(uint32_t n, const uint32_t* cnt, uint32_t t, uint32_t* first, uint32_t* head)
{
    uint32_t c = 0, start = 0;
    for (uint32_t s = 0; s < t; ++s) {
        uint32_t at = block_lo(n, t, s);
        while (start + cnt[c] <= at)
            start += cnt[c++];
        first[s] = c;
        head[s] = start;
    }
}

// Calls part(c, start, lo, hi) for every bucket c (first slot start) that
// crosses slice s's slots [lo, hi).
template <class Part>
inline void each_bucket_in_slice(uint32_t n, const uint32_t* cnt, uint32_t t, const uint32_t* first,
                                 const uint32_t* head, uint32_t s, Part&& part)
{
    uint32_t lo = block_lo(n, t, s), hi = block_lo(n, t, s + 1);
    for (uint32_t c = first[s], start = head[s]; c < level0_k && start < hi; start += cnt[c++])
        part(c, start, lo, hi);
}

// std::fill of SA[from, to) clipped to [lo, hi).
inline void fill_clipped(uint32_t* SA, uint32_t from, uint32_t to, uint32_t lo, uint32_t hi, uint32_t v)
{
    from = std::max(from, lo);
    to = std::min(to, hi);
    if (from < to)
        std::fill(SA + from, SA + to, v);
}

// level0_seed_direct on the team: each block counts its seeds per bucket,
// the counts become the blocks' pointers, each block places its own, and
// the empty slots go in slices of equal slots.
uint32_t level0_seed_direct_team(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                                 uint32_t* B, level0_team& team, const forward_plan& plan)
{
    uint32_t t = team.blocks;
    set_buckets<true>(T, n, level0_k, cnt, B);
    level0_count_blocks(T, n, team, [T](uint32_t j) { return T[j]; }, plan);
    level0_block_pointers(team, level0_k, B, plan);
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t* ptr = team.table_of(b);
        each_block_lms(T, n, team, b, [&](uint32_t j) {
            uint32_t slot = --ptr[T[j]];
            SA[slot] = j;
            prefetch_next_line<true>(SA, slot);
        });
    });
    // The empty slots and the boundaries, as level0_seed_empties makes them.
    uint32_t first[max_forward_threads], head[max_forward_threads];
    level0_slot_slices(n, cnt, t, first, head);
    team_for(plan, t, t, [&](uint32_t s, uint32_t) {
        each_bucket_in_slice(n, cnt, t, first, head, s, [&](uint32_t c, uint32_t start, uint32_t lo, uint32_t hi) {
            uint32_t seeds = B[c];
            fill_clipped(SA, start, seeds, lo, hi, before_s | seeds);
            if (seeds != start + cnt[c] && seeds >= lo && seeds < hi)
                SA[seeds] |= boundary;
        });
    });
    return level0_team_lms(team);
}

// level0_seed_groups and the groups' spreading on the team: the first
// step as level0_seed_direct_team's, per group; then slices of groups of
// about equal slots, each spread with the table of its thread as the work.
uint32_t level0_seed_groups_team(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                                 uint32_t* B, level0_team& team, const forward_plan& plan)
{
    uint32_t t = team.blocks;
    uint32_t pos_bits = seed_pos_bits(n), max_span = seed_max_span(pos_bits);
    uint32_t *ptr = B, *tag = B + level0_k;
    // Slice s of the spreading starts at the first group at or past slot
    // s n / t: its first bucket, its number and its first slot.
    uint32_t cut_c[max_forward_threads + 1], cut_g[max_forward_threads + 1], cut_lo[max_forward_threads + 1];
    uint32_t groups = 0, s = 0;
    for (uint32_t c = 0, tail = 0; c < level0_k; ++groups) {
        for (; s < t && block_lo(n, t, s) <= tail; ++s) {
            cut_c[s] = c;
            cut_g[s] = groups;
            cut_lo[s] = tail;
        }
        uint32_t size, e = seed_group_end(cnt, c, max_span, size);
        for (uint32_t first = c; c < e; ++c)
            tag[c] = groups | (c - first) << 16;
        tail += size;
        ptr[groups] = tail;
    }
    for (; s <= t; ++s) {
        cut_c[s] = level0_k;
        cut_g[s] = groups;
        cut_lo[s] = n;
    }
    level0_count_blocks(T, n, team, [T, tag](uint32_t j) { return tag[T[j]] & 0xFFFF; }, plan);
    level0_block_pointers(team, groups, ptr, plan);
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t* mine = team.table_of(b);
        each_block_lms(T, n, team, b, [&](uint32_t j) {
            uint32_t v = tag[T[j]];
            SA[--mine[v & 0xFFFF]] = j | (v >> 16) << pos_bits;
        });
    });
    team_for(plan, t, t, [&](uint32_t s, uint32_t w) {
        uint32_t c = cut_c[s], lo = cut_lo[s];
        for (uint32_t g = cut_g[s]; g < cut_g[s + 1]; ++g) {
            uint32_t size, e = seed_group_end(cnt, c, max_span, size);
            level0_seed_spread(SA, cnt, c, e, lo, lo + size, ptr[g], pos_bits, team.table_of(w));
            c = e;
            lo += size;
        }
    });
    return level0_team_lms(team);
}

// Stage 1's seeds, as level0_seed_direct leaves them, in one step or two;
// on the team where it has more than one block.
uint32_t level0_seed_lms(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                         uint32_t* B, level0_team& team, const forward_plan& plan)
{
    if (team.blocks > 1)
        return seed_by_groups(n, cnt) ? level0_seed_groups_team(T, n, SA, cnt, B, team, plan)
                                      : level0_seed_direct_team(T, n, SA, cnt, B, team, plan);
    if (!seed_by_groups(n, cnt))
        return level0_seed_direct(T, n, SA, cnt, B);
    uint32_t pos_bits = seed_pos_bits(n), max_span = seed_max_span(pos_bits);
    uint32_t m = level0_seed_groups(T, n, SA, cnt, B, B + level0_k, pos_bits);
    for (uint32_t c = 0, g = 0, lo = 0; c < level0_k; ++g) {
        uint32_t size, e = seed_group_end(cnt, c, max_span, size);
        level0_seed_spread(SA, cnt, c, e, lo, lo + size, B[g], pos_bits, B + level0_k);
        c = e;
        lo += size;
    }
    return m;
}

// All ones when entry e induces in this scan (e has before_s exactly when
// s_scan), else zero. Hidden from the compiler, which would otherwise
// branch on it: a coin toss on noisy data.
template <bool s_scan>
inline uint32_t inducing_mask(uint32_t e)
{
    uint32_t all = static_cast<uint32_t>(static_cast<int32_t>(e) >> 31);
    all = s_scan ? all : ~all;
    __asm__("" : "+r"(all));
    return all;
}

// Starts the read of T[j-1] for entry e, which the scan will need shortly
// if e induces there, and with both, that of T[j-2] (the symbol before j-1
// gives its placement's before_s). The two share a cache line except where
// j-1 starts one, one placement in 32: on noise (where the seeds go by
// groups) an unannounced T[j-2] there waits on memory, so its line is asked
// for too; elsewhere it is mostly cached, and the second hint costs more
// than it saves (near-periodic input 2.2 -> 2.4 ns a symbol). Where e does
// not induce (and for position 0) the hints touch the four bytes before T,
// next to T[0], which stays cached. A hint never faults, so the addresses
// are formed as plain numbers. The entry may still change before the scan
// gets there; then the hints are merely wasted.
template <bool s_scan, bool both = false>
inline void prefetch_inducing(const uint16_t* T, uint32_t e)
{
    uint64_t j = e & name_pos_mask & inducing_mask<s_scan>(e);
    uintptr_t at = reinterpret_cast<uintptr_t>(T) + 2 * j;
    __builtin_prefetch(reinterpret_cast<const void*>(at - 2));
    if (both)
        __builtin_prefetch(reinterpret_cast<const void*>(at - 4));
}

// Places suffix j-1 for the naming scans at bucket a = T[j-1]'s next slot
// (from the head in the L-scan, from the tail in the S-scan), with the
// boundary when its inducer's class cls differs from the last inducer's of
// that bucket, and s_bit (before_s or 0).
template <bool s_scan>
inline void level0_place(uint32_t* SA, uint32_t* BX, uint16_t a, size_t j, uint32_t cls,
                         uint32_t s_bit)
{
    uint32_t* bx = BX + 2 * size_t{a};
    uint32_t differs = bx[1] != cls;
    bx[1] = cls;
    uint32_t slot = s_scan ? --bx[0] : bx[0]++;
    SA[slot] = static_cast<uint32_t>(j - 1) | (differs << 30) | s_bit;
    prefetch_next_line<s_scan>(SA, slot);
}

// before_s when b < a, else 0: the sign of the difference, without a compare.
inline uint32_t sign_bit_less(uint32_t b, uint32_t a)
{
    return (b - a) & before_s;
}

// One entry e of the L-scan, read at slot i. A class is named by the slot
// of its first entry (the one with the boundary), so that following the
// class costs a conditional move, not a count.
inline void level0_name_l_entry(const uint16_t* T, uint32_t* SA, uint32_t* BX, size_t i,
                                uint32_t e, uint32_t& cls)
{
    cls = e & boundary ? static_cast<uint32_t>(i) : cls;
    if (e & before_s)
        return;  // S before it, position 0, or empty
    size_t j = e & name_pos_mask;  // j > 0; j-1 is L-type
    uint16_t a = T[j - 1];
    level0_place<false>(SA, BX, a, j, cls, static_cast<uint32_t>(j == 1 || T[j - 2] < a) << 31);
}

bool by_parts(uint32_t n, uint32_t used, uint32_t per_used, uint32_t per_bucket);
uint32_t used_buckets(const uint32_t* cnt);

// The slot of bucket c's first seed, or its end when it has none, while
// the L-scan has not passed it: the slot at the bucket's pointer is that
// seed or an empty one naming it, unless the pointer is at the end.
inline uint32_t level0_first_seed(const uint32_t* SA, const uint32_t* BX, uint32_t c,
                                  uint32_t end)
{
    uint32_t p = BX[2 * c];
    if (p == end)
        return end;
    uint32_t e = SA[p];
    return e & before_s ? e & name_pos_mask : p;
}

// Slots [i, end) slot after slot, each starting the read for the slot
// prefetch_distance on; the last ones before SA's end have nothing left to
// read ahead: a loop of their own, without the test. Out of line, so that
// both scans get the same loop: on a run of one symbol every step waits
// on the last, and any extra work in it shows. With both, both hints (see
// prefetch_inducing).
template <bool both>
[[gnu::noinline]] void level0_name_l_slots(const uint16_t* T, uint32_t n, uint32_t* SA,
                                           uint32_t* BX, size_t i, size_t end, uint32_t& cls_io)
{
    uint32_t cls = cls_io;
    size_t ahead_end = std::min<size_t>(end, n > prefetch_distance ? n - prefetch_distance : 0);
    for (; i < ahead_end; ++i) {
        prefetch_inducing<false, both>(T, SA[i + prefetch_distance]);
        level0_name_l_entry(T, SA, BX, i, SA[i], cls);
    }
    for (; i < end; ++i)
        level0_name_l_entry(T, SA, BX, i, SA[i], cls);
    cls_io = cls;
}

// Starts the read for the entry at slot ahead, if there is one. Without a
// branch: behind one, the compiler dropped the hint from these loops.
inline void prefetch_name_l(const uint16_t* T, uint32_t n, const uint32_t* SA, uint32_t ahead)
{
    prefetch_inducing<false>(T, ahead < n ? SA[ahead] : before_s);
}

// Stage 1's L-scan by parts (see by_parts), as the final L-scan: bucket by
// bucket, its L-type part, filled while the scan reads it (up to the
// bucket's pointer), then its seeds; the empty slots between them are
// skipped unread, and carry no boundary, so the classes run as in a scan
// of every slot. The read-ahead skips the middle of the bucket being read
// as its pointer stands, and that of the next bucket as its pointer stood
// when the scan entered this one (see prefetch_slot).
void level0_name_l_parts(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                         uint32_t* BX)
{
    uint32_t cls = 0;
    uint32_t first_seed = level0_first_seed(SA, BX, 0, cnt[0]);
    for (uint32_t c = 0, start = 0; c < level0_k; ++c) {
        uint32_t end = start + cnt[c];
        uint32_t next_lo = n, next_hi = n;  // the next bucket's middle
        if (c + 1 < level0_k) {
            next_lo = BX[2 * (c + 1)];
            next_hi = level0_first_seed(SA, BX, c + 1, end + cnt[c + 1]);
        }
        uint32_t next_gap = next_hi - next_lo;
        // The L-type part as it stands on entry, its pointer read once: a
        // load of it after each placement would wait for the placements'
        // symbols.
        uint32_t i = start, lo = BX[2 * c];
        for (; i < lo; ++i) {
            uint32_t ahead = i + prefetch_distance;
            if (ahead >= lo) {
                ahead += first_seed - lo;
                if (ahead >= next_lo)
                    ahead += next_gap;
            }
            prefetch_name_l(T, n, SA, ahead);
            level0_name_l_entry(T, SA, BX, i, SA[i], cls);
        }
        if (i < BX[2 * c]) {
            // The bucket induces into itself (a run of its symbol), just
            // ahead of the scan: the rest of it slot after slot, as the
            // scan of every slot reads it.
            level0_name_l_slots<false>(T, n, SA, BX, i, end, cls);
        } else {
            for (i = first_seed; i < end; ++i) {
                uint32_t ahead = i + prefetch_distance;
                if (ahead >= next_lo)
                    ahead += next_gap;
                prefetch_name_l(T, n, SA, ahead);
                level0_name_l_entry(T, SA, BX, i, SA[i], cls);
            }
        }
        start = end;
        first_seed = next_hi;
    }
}

// Stage 1's L-type scan with names, cls the class of the entry just read.
// n-1 is its bucket's first entry and alone in its class, that of the
// sentinel's suffix. By parts where the seeds went directly and buckets
// hold many entries; else slot after slot (on noise, where the seeds go
// by groups, empty slots do not name the seeds, and naming them there
// costs the seeding more than the parts save).
void level0_name_l(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                   uint32_t* BX)
{
    BWT16_COUNT(sorter, uint64_t{n} + level0_k);
    set_pairs<false>(level0_k, cnt, BX);
    uint32_t first = (n - 1) | boundary | (T[n - 2] < T[n - 1] ? before_s : 0);
    SA[BX[2 * T[n - 1]]++] = first;
    bool noise = seed_by_groups(n, cnt);
    if (!noise && by_parts(n, used_buckets(cnt), 8, 4)) {
        level0_name_l_parts(T, n, SA, cnt, BX);
        return;
    }
    uint32_t cls = 0;
    if (noise)
        level0_name_l_slots<true>(T, n, SA, BX, 0, n, cls);
    else
        level0_name_l_slots<false>(T, n, SA, BX, 0, n, cls);
}

// The S-scan's state: cls names the class of the entry just read, last
// the class of the last LMS suffix met, dst the next free slot for LMS
// suffixes from SA's end, i the next slot to read (from the right).
struct name_s_state {
    uint32_t cls, last, dst, i;
};

// Suffix j-1 (j = entry e's position), S-type, in the S-scan; position 0
// induces nothing, position 1 induces 0, which carries before_s.
inline void level0_name_s_induce(const uint16_t* T, uint32_t* SA, uint32_t* BX, uint32_t e,
                                 uint32_t cls)
{
    size_t j = e & name_pos_mask;
    if (__builtin_expect(j <= 1, 0)) {
        if (j == 1)
            level0_place<true>(SA, BX, T[0], 1, cls, before_s);
        return;
    }
    uint16_t a = T[j - 1];
    level0_place<true>(SA, BX, a, j, cls, sign_bit_less(T[j - 2], a + 1u));
}

// A run of symbol c followed by a greater symbol, c^k x, holds k S-type
// suffixes of bucket c, each induced by the one after it, so in either
// S-scan bucket c's S-type part is made of levels: level 0 the suffixes
// c x... placed from the buckets above (one for each run), level d the
// suffixes c^(d+1) x..., in the order of level 0, of the runs longer than
// d. Read entry by entry, each step reads the text at a place of its own
// (on audio's silence, tens of thousands of runs at once, most of them
// missing the caches). Where the runs are long the levels go in one go
// instead: each run's start is found once, reading the text in sequence,
// and the levels go from a list of the runs still going, two slots a run;
// only a run's last entry, its start, reads the symbol before it and
// induces. The list lives in the part's slots not yet written, at its left
// end (the part's size is the runs' lengths summed). A level goes in one
// go while the slots left hold it, the list and the next level (4 slots a
// run); else it is written as positions, as the scan of the level before
// would have placed them, and the scan of every entry takes over there.
//
// The levels go in one go from the first level whose runs are long on
// average: a bucket that holds a few long runs among many short ones
// (silence in a file that also holds executables, whose zero words come
// in runs of one to three) reads its first levels entry by entry, where
// the short runs end, and the long ones' deeper levels in one go. Below
// level 0 the bar is higher: the list costs each run a read of its text,
// and the runs that outlive level 0 by a level or two are better read
// entry by entry (mixed data's zero bucket at 64 MiB, stage 1 and final
// S-scans: 27 and 25 ms from level 1 at 16, 20 and 18 ms from level 3 at
// 64; 38 and 21 ms entry by entry). But where a level keeps nearly all of
// the last one's runs, they are alike (runs of one length, just below the
// bar at level 0), and stage 1, whose scan of every entry reads two
// symbols for each, has them go in one go from a mean of 4 (noise with
// runs of 15: its S-scan 17.7 -> 8.8 ns a symbol); the final S-scan, which
// reads one, lost by it (runs of 7: 9.0 -> 12.6).
constexpr uint32_t run_min_length = 16;   // the mean run length that pays at level 0
constexpr uint32_t run_deep_length = 64;  // and below it
constexpr uint32_t run_alike_length = 4;  // and in stage 1 for runs alike

// The first position of the run of T[j] that ends at j. Four symbols at
// a time where they load as one little-endian word: the symbol nearest j
// that differs is the highest lane that differs.
inline uint32_t run_start(const uint16_t* T, uint32_t j)
{
    uint16_t c = T[j];
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t all_c = 0x0001000100010001ull * c;
        for (; j >= 4; j -= 4) {
            uint64_t w;
            std::memcpy(&w, T + j - 4, sizeof w);
            if (uint64_t x = w ^ all_c)
                return j - 4 + static_cast<uint32_t>(63 - __builtin_clzll(x)) / 16 + 1;
        }
    }
    while (j > 0 && T[j - 1] == c)
        --j;
    return j;
}

// The runs' texts are read where the levels put them, at random, so the
// reads are started prefetch_distance runs ahead: that of the word before
// run k's end in level 0 (whose entries are under mask), and in a level,
// that of the symbols before a run's start where it is the level's, else
// of the four bytes before T. A hint never faults, so the addresses are
// formed as plain numbers, and the runs ahead are clipped to the last.
inline void prefetch_run_end(const uint16_t* T, const uint32_t* SA, uint32_t end, uint32_t runs,
                             uint32_t k, uint32_t mask)
{
    uint32_t ahead = std::min(k + prefetch_distance, runs - 1);
    uintptr_t at = reinterpret_cast<uintptr_t>(T) + 2 * uintptr_t{SA[end - 1 - ahead] & mask};
    __builtin_prefetch(reinterpret_cast<const void*>(at - 8));
}

inline void prefetch_run_start(const uint16_t* T, const uint32_t* list, uint32_t live, uint32_t q,
                               uint32_t d, uint32_t mask)
{
    uint32_t ahead = std::min(q + prefetch_distance, live - 1);
    uint32_t pos = (list[2 * ahead] & mask) - d, first = list[2 * ahead + 1];
    uintptr_t at = reinterpret_cast<uintptr_t>(T) + (pos == first ? 2 * uintptr_t{first} : 0);
    __builtin_prefetch(reinterpret_cast<const void*>(at - 4));
}

// Level d of bucket c's runs in stage 1, its top slot top, written from
// the list of its live runs as the S-scan of the level before places
// entries: the position, the boundary, and before_s where the suffix
// before is S-type (c before it, inside the run; a smaller symbol, or
// none, before its start).
void level0_name_s_level(const uint16_t* T, uint32_t* SA, uint32_t c, const uint32_t* list,
                         uint32_t live, uint32_t d, uint32_t top)
{
    for (uint32_t q = 0; q < live; ++q) {
        uint32_t w = list[2 * q], first = list[2 * q + 1], pos = (w & name_pos_mask) - d;
        bool s_before = pos != first || pos == 0 || T[pos - 1] < c;
        SA[top - 1 - q] = (w & ~name_pos_mask) | pos | (s_before ? before_s : 0);
    }
}

// The runs' lengths summed, for the level of `runs` entries below slot
// end (under mask): from each entry's position back to its run's start;
// an entry the final S-scan placed marked (an LMS suffix) counts one.
inline uint64_t runs_total(const uint16_t* T, const uint32_t* SA, uint32_t end, uint32_t runs,
                           uint32_t mask)
{
    uint64_t total = 0;
    for (uint32_t k = 0; k < runs; ++k) {
        prefetch_run_end(T, SA, end, runs, k, mask);
        uint32_t j = SA[end - 1 - k] & mask;
        total += j & column_mark ? 1 : j - run_start(T, j) + 1;
    }
    return total;
}

// Which level of a bucket's S-type part starts its levels in one go. The
// runs' lengths are summed once, at the first level whose count the
// bucket's slots left could hold the mean length that pays times over;
// from then on each level read entry by entry takes one slot from each of
// its runs, so the sum stays known for free: a bucket's runs are summed
// once at most. Where the levels in one go hand back to the scan of every
// entry, the bucket is done with them.
struct run_watch {
    bool alike;          // runs alike pay from run_alike_length (stage 1)
    uint64_t total = 0;  // the live runs' slots, once known
    uint32_t last = 0;   // the last level's runs, past level 0
    bool known = false;
    bool off = false;
};

// Whether the level of `live` runs below slot end goes in one go, its
// bucket's slots left [end - room, end); w.total then holds its runs'
// slots.
inline bool runs_pay(const uint16_t* T, const uint32_t* SA, uint32_t end, uint32_t live,
                     uint32_t room, uint32_t mask, run_watch& w)
{
    if (w.off)
        return false;
    uint32_t min_length = run_min_length;
    if (w.last > 0)  // at least 7 in 8 of the last level's runs go on: alike
        min_length = w.alike && uint64_t{live} * 8 >= uint64_t{w.last} * 7 ? run_alike_length
                                                                           : run_deep_length;
    if (!w.known) {
        if (room / min_length < live)
            return false;
        w.total = runs_total(T, SA, end, live, mask);
        w.known = true;
    }
    return w.total >= uint64_t{min_length} * live;
}

// Stage 1's S-scan of bucket c's runs in one go (see run_min_length),
// from the level in [BX[2c], st.i), whose runs hold total slots; leaves st
// and c's pointer and class where the scan of every entry goes on. Nothing
// reads a bucket's slots once the scan has passed them, so the levels in
// one go are not written: a list entry's slot (its level's top, less its
// place in the list) names the classes as reading it would, and the list
// keeps the boundary of its successor in the next level. The LMS suffixes
// go to SA's end meanwhile, never below the slot just read, so never on
// the list.
void level0_name_s_levels(const uint16_t* T, uint32_t* SA, uint32_t* BX, uint32_t c, uint64_t total,
                          name_s_state& st)
{
    uint32_t end = st.i, runs = end - BX[2 * c];
    BWT16_COUNT(run_levels, total);
    uint32_t lo = end - static_cast<uint32_t>(total);
    uint32_t* list = SA + lo;
    for (uint32_t k = 0; k < runs; ++k) {  // lo + 2 runs <= end - runs: no slot read is overwritten
        prefetch_run_end(T, SA, end, runs, k, name_pos_mask);
        uint32_t e = SA[end - 1 - k];
        list[2 * k] = e & (name_pos_mask | boundary);
        list[2 * k + 1] = run_start(T, e & name_pos_mask);
    }
    uint32_t cls = st.cls, pc = BX[2 * c + 1], dst = st.dst, last = st.last;
    uint32_t top = end, live = runs;
    for (uint32_t d = 0; live > 0; ++d) {
        if (top - lo < 4 * uint64_t{live}) {
            level0_name_s_level(T, SA, c, list, live, d, top);
            break;
        }
        uint32_t kept = 0;
        for (uint32_t q = 0; q < live; ++q) {
            prefetch_run_start(T, list, live, q, d, name_pos_mask);
            uint32_t w = list[2 * q], first = list[2 * q + 1], pos = (w & name_pos_mask) - d;
            uint32_t slot = top - 1 - q;
            cls = w & boundary ? slot : cls;
            if (pos != first) {  // its successor in the run is the next level's
                uint32_t differs = pc != cls;
                pc = cls;
                list[2 * kept] = (w & name_pos_mask) | differs << 30;
                list[2 * kept + 1] = first;
                ++kept;
                continue;
            }
            if (pos == 0)
                continue;
            uint16_t a = T[pos - 1];
            if (a > c) {  // LMS
                SA[--dst] = pos | (cls != last ? 0x80000000u : 0);
                last = cls;
                continue;
            }
            uint32_t s_bit = pos == 1 ? before_s : sign_bit_less(T[pos - 2], a + 1u);
            level0_place<true>(SA, BX, a, pos, cls, s_bit);
        }
        top -= live;
        live = kept;
    }
    BX[2 * c] = top - live;
    BX[2 * c + 1] = pc;
    st.i = top;
    st.cls = cls;
    st.dst = dst;
    st.last = last;
}

// The S-type entries of bucket c in the S-scan, from slot st.i down to the
// bucket's pointer (which moves while they are read: S-type suffixes of the
// bucket induce into it), lo the bucket's first slot; returns the slot
// where they end. The bucket's own pointer p and last inducer's class pc,
// and st's LMS fields, live in registers meanwhile: in a run of c each
// entry induces into this bucket, and through memory, reloaded after every
// store to SA, each step would wait on the last one's stores (audio's
// silence, half its slots). Position 1, which may place 0 here, goes
// through the tables. Read level by level (see run_min_length): the next
// level is [p, i) when the scan reaches the last one's end.
template <bool ahead, bool both>
inline size_t level0_name_s_part(const uint16_t* T, uint32_t* SA, uint32_t* BX, uint32_t c,
                                 uint32_t lo, name_s_state& st)
{
    size_t i = st.i;
    uint32_t cls = st.cls;
    uint32_t p = BX[2 * c], pc = BX[2 * c + 1], dst = st.dst, last = st.last;
    run_watch w{true};
    while (i > p) {  // the pointer stays at or above the bucket's start
        uint32_t live = static_cast<uint32_t>(i - p);
        if (runs_pay(T, SA, static_cast<uint32_t>(i), live, static_cast<uint32_t>(i) - lo, name_pos_mask, w)) {
            BX[2 * c] = p;
            BX[2 * c + 1] = pc;
            st = {cls, last, dst, static_cast<uint32_t>(i)};
            level0_name_s_levels(T, SA, BX, c, w.total, st);
            w.off = true;
            i = st.i;
            p = BX[2 * c];
            pc = BX[2 * c + 1];
            cls = st.cls, dst = st.dst, last = st.last;
            continue;
        }
        for (size_t level_lo = p; i > level_lo;) {
            --i;
            if (ahead)
                prefetch_inducing<true, both>(T, SA[i - prefetch_distance]);
            uint32_t e = SA[i];
            cls = e & boundary ? static_cast<uint32_t>(i) : cls;
            if (!(e & before_s)) {  // LMS: the suffix before it is L-type
                SA[--dst] = (e & name_pos_mask) | (cls != last ? 0x80000000u : 0);
                last = cls;
                continue;
            }
            size_t j = e & name_pos_mask;
            if (__builtin_expect(j <= 1, 0)) {
                BX[2 * c] = p;
                BX[2 * c + 1] = pc;
                level0_name_s_induce(T, SA, BX, e, cls);
                p = BX[2 * c];
                pc = BX[2 * c + 1];
                continue;
            }
            uint16_t a = T[j - 1];
            uint32_t s_bit = sign_bit_less(T[j - 2], a + 1u);
            if (a == c) {
                uint32_t differs = pc != cls;
                pc = cls;
                SA[--p] = static_cast<uint32_t>(j - 1) | (differs << 30) | s_bit;
                prefetch_next_line<true>(SA, p);
            } else {
                level0_place<true>(SA, BX, a, j, cls, s_bit);
            }
        }
        w.total -= live;
        w.last = live;
    }
    BX[2 * c] = p;
    BX[2 * c + 1] = pc;
    st.dst = dst;
    st.last = last;
    return i;
}

// Bucket c of the S-scan, slots [lo, st.i): first its S-type entries
// (level0_name_s_part), then its L-type entries.
// With ahead (the bucket starts at least prefetch_distance slots into SA),
// each slot read first starts the read for the slot that far to its left;
// with both, both hints (see prefetch_inducing).
template <bool ahead, bool both>
inline void level0_name_s_bucket(const uint16_t* T, uint32_t* SA, uint32_t* BX, uint32_t c,
                                 uint32_t lo, name_s_state& st)
{
    size_t i = level0_name_s_part<ahead, both>(T, SA, BX, c, lo, st);
    // L-type: each says whether it differs from the entry on its left, so
    // its boundary names the class of the entries after it. The first is
    // a class of its own, named apart from every slot by bit 31.
    uint32_t cls = static_cast<uint32_t>(i) | 0x80000000u;
    while (i > lo) {
        --i;
        if (ahead)
            prefetch_inducing<true, both>(T, SA[i - prefetch_distance]);
        uint32_t e = SA[i];
        if (e & before_s)
            level0_name_s_induce(T, SA, BX, e, cls);
        cls = e & boundary ? static_cast<uint32_t>(i) : cls;
    }
    st.i = static_cast<uint32_t>(i);
    st.cls = cls;
}

// Stage 1's S-type scan with names, right to left, bucket by bucket.
// Classes of S-type entries are named by their rightmost slot (the one
// with the boundary: each says whether it differs from the entry on its
// right), of L-type entries as above; across buckets the entries differ,
// and they say so: each is its bucket's first placed by its scan. The scan
// meets the LMS suffixes in final order, from the right: each goes to the
// next free slot from SA's end, which the scan has passed (dst > i, or the
// slot just read), marked in bit 31 when its class differs from the last
// LMS suffix's. So SA[n-m..n) ends with the LMS positions in substring
// order. Buckets within prefetch_distance of SA's start read nothing
// ahead. Once a bucket is done nothing reads its slots again: those in
// SA[0..n/2) are left unnamed, for level0_names_to_text, while cached.
void level0_name_s(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                   uint32_t* BX)
{
    BWT16_COUNT(sorter, uint64_t{n} + level0_k);
    set_pairs<true>(level0_k, cnt, BX);
    name_s_state st{0, no_class, n, n};
    uint32_t half = n / 2;
    bool noise = seed_by_groups(n, cnt);
    for (uint32_t c = level0_k; c-- > 0;) {
        uint32_t hi = st.i, lo = hi - cnt[c];
        if (lo < prefetch_distance)
            level0_name_s_bucket<false, false>(T, SA, BX, c, lo, st);
        else if (noise)
            level0_name_s_bucket<true, true>(T, SA, BX, c, lo, st);
        else
            level0_name_s_bucket<true, false>(T, SA, BX, c, lo, st);
        if (lo < half)
            std::fill(SA + lo, SA + std::min(hi, half), unnamed);
    }
}

// The sorted LMS positions of SA[n-m..n), each marked when it differs from
// the next, named in order and left in text order as T1 = SA[n-m..n);
// returns the number of names. LMS positions are at least two apart, and
// never 0 or n-1, so j/2 gives each its own slot in SA[0..n/2), which
// level0_name_s left unnamed, below SA[n-m..n) as m <= n/2. Read in
// order, those slots hold T1 among unnamed ones: they are packed towards
// SA's end from the right, one slot written for each read, which is never
// below the slot read and, once all m are in place, below T1.
uint32_t level0_names_to_text(uint32_t n, uint32_t m, uint32_t* SA)
{
    BWT16_ASSERT(m <= n / 2);
    uint32_t names = 0;
    for (uint32_t i = n - m; i < n; ++i) {
        if (i + 4 * prefetch_distance < n)
            __builtin_prefetch(&SA[(SA[i + 4 * prefetch_distance] & name_pos_mask) >> 1], 1);
        uint32_t e = SA[i];
        SA[(e & name_pos_mask) >> 1] = names;
        names += e >> 31;
    }
    uint32_t end = n;
    for (uint32_t i = n / 2; i-- > 0;) {
        uint32_t v = SA[i];
        SA[end - 1] = v;
        end -= v != unnamed;
    }
    BWT16_ASSERT(end == n - m);
    return names;
}

// level0_names_to_text on a team: the names in blocks of T1's slots, each
// block's first name the number of marks in the blocks before it; then
// the packing in blocks of SA[0..n/2), each block's names placed after
// those of the blocks before it (every slot read lies below n - m, every
// slot written at or above it), and the one slot below T1 that the
// one-thread packing leaves unnamed (it writes each unnamed slot it reads
// below the last name it packed).
uint32_t level0_names_to_text_team(uint32_t n, uint32_t m, uint32_t* SA, const forward_plan& plan)
{
    BWT16_ASSERT(m <= n / 2);
    uint32_t first[max_forward_threads + 1] = {};
    uint32_t* T1 = SA + (n - m);
    uint32_t t = pass_threads(plan, m);
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t marks = 0;
        for (uint32_t i = block_lo(m, t, b), hi = block_lo(m, t, b + 1); i < hi; ++i)
            marks += T1[i] >> 31;
        first[b + 1] = marks;
    });
    for (uint32_t b = 0; b < t; ++b)
        first[b + 1] += first[b];
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t names = first[b];
        for (uint32_t i = block_lo(m, t, b), hi = block_lo(m, t, b + 1); i < hi; ++i) {
            if (i + 4 * prefetch_distance < hi)
                __builtin_prefetch(&SA[(T1[i + 4 * prefetch_distance] & name_pos_mask) >> 1], 1);
            uint32_t e = T1[i];
            SA[(e & name_pos_mask) >> 1] = names;
            names += e >> 31;
        }
    });
    uint32_t half = n / 2, placed[max_forward_threads + 1] = {};
    uint32_t th = pass_threads(plan, half);
    team_for(plan, th, th, [&](uint32_t b, uint32_t) {
        uint32_t named = 0;
        for (uint32_t i = block_lo(half, th, b), hi = block_lo(half, th, b + 1); i < hi; ++i)
            named += SA[i] != unnamed;
        placed[b + 1] = named;
    });
    for (uint32_t b = 0; b < th; ++b)
        placed[b + 1] += placed[b];
    BWT16_ASSERT(placed[th] == m);
    // Each slot read is written at the block's next place, which moves on
    // past a name: the block stops at its last name, so that no unnamed
    // slot lands on the next block's first.
    team_for(plan, th, th, [&](uint32_t b, uint32_t) {
        uint32_t *to = T1 + placed[b], *last = T1 + placed[b + 1];
        for (uint32_t i = block_lo(half, th, b); to != last; ++i) {
            uint32_t v = SA[i];
            *to = v;
            to += v != unnamed;
        }
    });
    if (half > 0 && SA[0] == unnamed)
        SA[n - m - 1] = unnamed;
    return first[t];
}

// Stage 3's seeds: SA[0..m) holds the reduced suffix array; maps its ranks
// back to LMS positions and places them, in exact order, at their bucket
// tails, every other slot empty. Sorted LMS suffixes go bucket by bucket,
// so counting them per bucket on the way (into B's second half) tells each
// one's bucket without reading its symbol again at random.
//
// The last step, from SA[0..m) in suffix order and lms_count: one pass
// from the right moves each bucket's seeds to its tail and, with empties,
// makes the slots below them empty. The slots [0, w) still to write hold
// the i seeds not yet placed, so w >= i, and w > i while an empty is still
// due: no store lands on a seed not yet read. Without empties those slots
// keep what they held (see column_wants_empties): the pass then writes
// only the seeds, about a third of the slots on text, not all of them.
inline void level0_seed_tails(uint32_t n, uint32_t m, uint32_t* SA, const uint32_t* cnt,
                              const uint32_t* lms_count, bool empties = true)
{
    uint32_t i = m, w = n;
    for (uint32_t c = level0_k; c-- > 0;) {
        uint32_t head = w - cnt[c], r = lms_count[c];
        std::memmove(SA + w - r, SA + i - r, 4 * size_t{r});
        i -= r;
        w -= r;
        if (empties)
            std::fill(SA + head, SA + w, empty);
        w = head;
    }
}

// level0_seed_tails on the team: the seeds move up on the caller's thread
// alone, a bucket's at a time (a store may land on seeds of buckets to
// the left still to be read); then the slots below each bucket's seeds
// are made empty in slices of equal slots. The stores are those of
// the one-thread pass.
void level0_seed_tails_team(uint32_t n, uint32_t m, uint32_t* SA, const uint32_t* cnt,
                            const uint32_t* lms_count, const forward_plan& plan)
{
    uint32_t i = m, w = n;
    for (uint32_t c = level0_k; c-- > 0;) {
        uint32_t r = lms_count[c];
        std::memmove(SA + w - r, SA + i - r, 4 * size_t{r});
        i -= r;
        w -= cnt[c];
    }
    uint32_t t = pass_threads(plan, n);
    uint32_t first[max_forward_threads], head[max_forward_threads];
    level0_slot_slices(n, cnt, t, first, head);
    team_for(plan, t, t, [&](uint32_t s, uint32_t) {
        each_bucket_in_slice(n, cnt, t, first, head, s, [&](uint32_t c, uint32_t start, uint32_t lo, uint32_t hi) {
            fill_clipped(SA, start, start + (cnt[c] - lms_count[c]), lo, hi, empty);
        });
    });
}

void level0_seed_sorted(const uint16_t* T, uint32_t n, uint32_t m, uint32_t* SA,
                        const uint32_t* cnt, uint32_t* B, bool empties = true)
{
    uint32_t* lms_count = B + level0_k;
    sorted_lms(T, n, level0_k, m, SA, lms_count);
    level0_seed_tails(n, m, SA, cnt, lms_count, empties);
}

// level0_seed_sorted on the team (the blocks of stage 1, with their LMS
// counts): each block lists its LMS positions in text order after those
// of the blocks before it, counting them per bucket into its table; the
// counts are summed in slices of the alphabet; the ranks become positions
// in blocks of SA[0..m) (each reads T1, below none of them); then the
// tails pass as level0_seed_tails_team.
// Takes the tables again (256 KiB a block); where refused, the one-thread
// pass.
void level0_seed_sorted_team(const uint16_t* T, uint32_t n, uint32_t m, uint32_t* SA,
                             const uint32_t* cnt, uint32_t* B, level0_team& team, const forward_plan& plan)
{
    uint32_t t = team.blocks;
    BWT16_ASSERT(level0_team_lms(team) == m);
    team.tables = alloc_table<uint32_t>(size_t{t} * level0_k);
    if (!team.tables)
        return level0_seed_sorted(T, n, m, SA, cnt, B);
    uint32_t* lms_count = B + level0_k;
    uint32_t to[max_forward_threads];
    for (uint32_t b = t, d = n; b-- > 0;) {
        to[b] = d;
        d -= team.lms[b];
    }
    team_for(plan, t, t, [&](uint32_t b, uint32_t) {
        uint32_t* mine = team.table_of(b);
        std::fill(mine, mine + level0_k, 0u);
        uint32_t d = to[b];
        each_block_lms(T, n, team, b, [&](uint32_t j) {
            SA[--d] = j;
            ++mine[T[j]];
        });
    });
    team_for(plan, t, t, [&](uint32_t s, uint32_t) {
        for (uint32_t c = block_lo(level0_k, t, s), end = block_lo(level0_k, t, s + 1); c < end; ++c) {
            uint32_t sum = 0;
            for (uint32_t b = 0; b < t; ++b)
                sum += team.table_of(b)[c];
            lms_count[c] = sum;
        }
    });
    team.tables.reset();
    const uint32_t* lms = SA + n - m;
    uint32_t tm = pass_threads(plan, m);
    team_for(plan, tm, tm, [&](uint32_t b, uint32_t) {
        for (uint32_t i = block_lo(m, tm, b), hi = block_lo(m, tm, b + 1); i < hi; ++i) {
            if (i + prefetch_distance < hi)
                __builtin_prefetch(&lms[SA[i + prefetch_distance]]);
            SA[i] = lms[SA[i]];
        }
    });
    level0_seed_tails_team(n, m, SA, cnt, lms_count, plan);
}

// The final scans write the last column as they go (column_mark, in
// level0.h). Where it goes by parts, the L-scan writes it into the slots
// it reads whose suffix before is L-type, from which the S-scan has
// nothing to induce; the S-scan skips those and reads the text at random
// only for the others (on text a sixth of the slots fewer). Every other
// slot holds its final suffix when the S-scan reads it, so the S-scan
// notes the row of t0 as it reads it, and only within t0's bucket: no
// placement tracks it, and the L-scan leaves t0's slot to it.

// The L-scan places L-type suffix j-1 in a bucket ahead of the one it
// reads with column_before_s when the suffix before it is S-type, T[j-2] <
// T[j-1] (and for position 0, which has none): read side by side with
// T[j-1] when it places the entry, so that reading it again the scan
// passes it without a read of the text (an L-type entry induces in the
// L-scan exactly when the suffix before it is L-type). Placed in the
// bucket it reads (a run of its symbol), the entry goes without the bit,
// but for position 0: there the next step waits on the entry's store, and
// a read of T[j-2] in between doubled each step. So the bit is set only
// where the suffix before is S-type, but not always there; the scans that
// read an entry without it compare symbols as before. Seeds go without it.
constexpr uint32_t column_before_s = 0x40000000u;

// The entry for L-type suffix j-1 (j > 0), a = T[j-1], for a bucket ahead.
inline uint32_t column_l_entry(const uint16_t* T, uint32_t j, uint16_t a)
{
    return (j - 1) | static_cast<uint32_t>(j == 1 || T[j - 2] < a) << 30;
}

// The entry for it in the bucket being read.
inline uint32_t column_l_entry_here(uint32_t j)
{
    return (j - 1) | static_cast<uint32_t>(j == 1) << 30;
}

// The final scans go bucket by bucket, each bucket in its parts: where a
// slot's suffix type is known from its part, the symbol that follows the
// predecessor is the bucket's own, and deciding to induce takes one
// compare with no extra read. In the L-scan a bucket is its L-type part,
// filled left to right while the scan reads it (up to the bucket's
// pointer), then empty slots, which it skips unread, then its seeds, which
// all induce (an LMS suffix is preceded by an L-type one).
//
// Leaving each part costs a mispredicted branch, and even an empty bucket
// costs a few steps, so where buckets hold few entries (noisy data, short
// inputs) the scans read slot after slot instead. By parts, the L-scan
// wants at least 8 entries per non-empty bucket and 4 per bucket; the
// S-scan, whose parts save less, 32 and 64.
bool by_parts(uint32_t n, uint32_t used, uint32_t per_used, uint32_t per_bucket)
{
    return n / per_used >= used && n / per_bucket >= level0_k;
}

// The number of symbol values that occur, from their counts cnt.
uint32_t used_buckets(const uint32_t* cnt)
{
    uint32_t used = 0;
    for (uint32_t c = 0; c < level0_k; ++c)
        used += cnt[c] != 0;
    return used;
}

// Starts the read of T[j-1] for entry e of a final scan, where e - 1 =
// j - 1 is below n; otherwise it touches T[n], at the text's end. With
// before, that of T[j-2] too (T[n-1]): the L-scan reads both when it
// places j-1, and they share a cache line except where j-1 starts one; the
// S-scan reads only T[j-1], and a second hint there cost it 0.1 to 0.3 ns
// a symbol on text and near-periodic input. A hint never faults, so the
// addresses are formed as plain numbers.
template <bool before>
inline void prefetch_column(const uint16_t* T, uint32_t n, uint32_t e)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(T) + 2 * uintptr_t{std::min(e - 1, n)};
    __builtin_prefetch(reinterpret_cast<const void*>(at));
    if (before)
        __builtin_prefetch(reinterpret_cast<const void*>(at - 2));
}

// Reads entry i of a final scan: starts the reads for the entry `ahead`
// slots on, and returns entry i. Entries ahead of either final scan are
// positions, with or without column_before_s, or empty, never marked
// (but where the seeding left the slots below the seeds as they were, see
// column_wants_empties: any value there, which only wastes a hint). In
// the L-scan (step 1) an entry with column_before_s, as the empty one,
// induces nothing, and e - 1 >= n: the hints go to the text's end; the
// S-scan (step -1) reads every entry's symbol, so it drops the bit, and
// returns the entry without it. Without a branch: where empty slots and
// positions alternate, one would be a coin toss.
template <int step>
inline uint32_t column_entry(const uint16_t* T, uint32_t n, const uint32_t* SA, uint32_t i)
{
    constexpr uint32_t keep = step > 0 ? ~0u : ~column_before_s;
    uint32_t ahead = i + step * static_cast<int32_t>(prefetch_distance);
    if (ahead < n)
        prefetch_column<(step > 0)>(T, n, SA[ahead] & keep);
    return SA[i] & keep;
}

// The L-scan's read-ahead where it goes by parts: counted in slots, it
// would land in the empty middles of buckets, which the scan skips (about
// one read-ahead in six on noisy data), and the entries the scan reads
// after a middle would come unannounced. So the slot prefetch_distance on
// skips the middle of the bucket being read, [B[c], its first seed), as
// B[c] stands, and that of the next bucket, as its pointer stood when the
// scan entered bucket c (entries placed there later come unannounced, as
// do those after the middles further on). Typed, both hints (see
// prefetch_column).
template <bool typed>
inline void prefetch_slot(const uint16_t* T, uint32_t n, const uint32_t* SA, uint32_t ahead)
{
    bool in = ahead < n;
    uint32_t e = SA[in ? ahead : 0];
    prefetch_column<typed>(T, n, in ? e : 0);
}

// Entry j of the L-scan's L-type part of bucket c: induces when the
// suffix before it is L-type. Typed, the entry's column_before_s tells
// where that one is S-type without a read of the text, and the suffix it
// places gets the bit in turn.
//
// With mark, slot i itself then takes its last-column symbol a where the
// S-scan has nothing to induce from it (j-1 is L-type), so that the S-scan
// does not read T[j-1] a second time, at random: a slot keeps its entry
// where the S-scan induces from it, for position 0, and for t0, whose row
// the S-scan notes.
template <bool typed, bool mark>
inline void column_l_part_entry(const uint16_t* T, uint32_t* SA, uint32_t* B, uint32_t c,
                                uint32_t i, uint32_t t0)
{
    uint32_t j = SA[i];
    if (!typed) {
        if (j == 0)
            return;
        uint16_t a = T[j - 1];
        if (a >= c) {
            SA[B[a]++] = j - 1;
            if (mark)
                SA[i] = j == t0 ? j : column_mark | a;
        }
        return;
    }
    if (j & column_before_s)
        return;  // also position 0
    uint16_t a = T[j - 1];  // below c where the entry came from this bucket
    if (a < c)
        return;
    if (a > c)
        SA[B[a]++] = column_l_entry(T, j, a);
    else
        SA[B[c]++] = column_l_entry_here(j);
    if (mark)
        SA[i] = j == t0 ? j : column_mark | a;
}

// The L-scan by parts (see by_parts): bucket by bucket, the L-type part,
// filled while the scan reads it, then the seeds, which all induce.
template <bool typed, bool mark>
void level0_column_l_parts(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                           const uint32_t* seeds, uint32_t* B, uint32_t t0)
{
    for (uint32_t c = 0, start = 0; c < level0_k; ++c) {
        uint32_t end = start + cnt[c], first_seed = end - seeds[c];
        // The next bucket's middle, [next_lo, next_hi).
        uint32_t next_lo = n, next_hi = n;
        if (c + 1 < level0_k) {
            next_lo = B[c + 1];
            next_hi = end + cnt[c + 1] - seeds[c + 1];
        }
        uint32_t next_gap = next_hi - next_lo;
        for (uint32_t i = start; i < B[c]; ++i) {  // L-type: j-1 is L-type when T[j-1] >= c
            uint32_t ahead = i + prefetch_distance, lo = B[c];
            if (ahead >= lo) {
                ahead += first_seed - lo;
                if (ahead >= next_lo)
                    ahead += next_gap;
            }
            prefetch_slot<typed>(T, n, SA, ahead);
            column_l_part_entry<typed, mark>(T, SA, B, c, i, t0);
        }
        for (uint32_t i = first_seed; i < end; ++i) {
            uint32_t ahead = i + prefetch_distance;
            if (ahead >= next_lo)
                ahead += next_gap;
            prefetch_slot<typed>(T, n, SA, ahead);
            uint32_t j = SA[i];
            uint16_t a = T[j - 1];
            SA[B[a]++] = typed ? column_l_entry(T, j, a) : j - 1;
        }
        start = end;
    }
}

// Where the L-scan by parts goes typed: where at most a third of the text
// is runs. Where more is, as in audio with its silence, the text's reads
// mostly hit the caches, and the typed scan's extra compares cost more
// than its skipped reads save (audio 64 MiB, both final scans: 6.6 -> 7.3
// ns a symbol), while on text, a sixth of the slots' reads skipped, they
// went 15.5 -> 13.4.
constexpr uint32_t typed_repeats_max = 4096 / 3;
// From how many symbols the L-scan marks the slots it can (see
// column_l_part_entry) on noise: below, the text's reads in the S-scan hit
// the caches, and the marks' stores cost the L-scan more than they save
// (noise of 8 Mi symbols: the L-scan 6.4 -> 7.0 ns a symbol, the S-scan
// no faster); elsewhere and above, they save (17.9 -> 17.1 at 32 Mi).
constexpr uint32_t noise_mark_min = 1u << 24;

// L-type scan, as induce_l, typed: its L-type entries placed with
// column_before_s where the suffix before them is S-type (see there). By
// parts typed on noise and where typed_repeats_max allows. seeds[c] counts
// bucket c's seeds (level0_seed_sorted's counts); used is
// used_buckets(cnt).
void level0_column_l(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                     const uint32_t* seeds, uint32_t used, uint32_t* B, uint32_t t0)
{
    BWT16_COUNT(sorter, uint64_t{n} + level0_k);
    set_buckets<false>(T, n, level0_k, cnt, B);
    bool parts = by_parts(n, used, 8, 4), noise = seed_by_groups(n, cnt);
    bool typed = !parts || noise || repeat_share(T, n) <= typed_repeats_max;
    SA[B[T[n - 1]]++] = typed ? column_l_entry(T, n, T[n - 1]) : n - 1;
    if (parts) {
        if (!typed)
            level0_column_l_parts<false, true>(T, n, SA, cnt, seeds, B, t0);
        else if (noise && n < noise_mark_min)
            level0_column_l_parts<true, false>(T, n, SA, cnt, seeds, B, t0);
        else
            level0_column_l_parts<true, true>(T, n, SA, cnt, seeds, B, t0);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t j = column_entry<1>(T, n, SA, i);
        if (j & column_before_s)
            continue;  // empty, position 0, or S before it
        uint16_t a = T[j - 1], b = T[j];
        if (a > b)
            SA[B[a]++] = column_l_entry(T, j, a);
        else if (a == b)
            SA[B[a]++] = column_l_entry_here(j);
    }
}

// The S-scan places S-type suffix j-1 (j > 0, a = T[j-1]) with the
// symbol before it in hand where that costs no read of its own: T[j-2]
// shares T[j-1]'s cache line, which the placement has just read, unless
// j-1 starts a line. Where T[j-2] > a, j-1 is LMS: the suffix before it is
// L-type, placed already, so the S-scan has nothing to induce from j-1 and
// only wants its column symbol, and with lms_marks the slot takes that
// at once, column_mark | T[j-2], sparing the scan a read of the text at
// random when it gets there (on text about a third of its reads). The
// others go as positions: j-1 where its line starts there, position 0,
// t0, whose row the scan notes, and every S-type suffix before which
// there is another.
template <bool lms_marks>
inline uint32_t column_s_entry(const uint16_t* T, uint32_t j, uint16_t a, uint32_t t0)
{
    uint32_t pos = j - 1;
    if (!lms_marks)
        return pos;
    bool own_line = pos != 0 && (reinterpret_cast<uintptr_t>(T + pos) & 63) != 0;
    uint16_t b = T[own_line ? pos - 1 : pos];  // a itself where T[j-2] is not in hand
    return b > a && pos != t0 ? column_mark | b : pos;
}

// The levels of bucket c's S-type part (see run_min_length) in one go,
// from the level in [B[c], end), whose runs hold total slots; returns the
// slot from which the scan of every entry goes on, B[c] set to the part's
// next free slot. With track, row set to the slot of t0 if met. An entry
// marked LMS (column_s_entry) is a run of one whose slot is written.
template <bool track, bool lms_marks>
uint32_t column_s_levels(const uint16_t* T, uint32_t n, uint32_t* SA, uint32_t* B, uint32_t c,
                         uint32_t end, uint64_t total, uint32_t t0, uint32_t& row)
{
    uint32_t runs = end - B[c];
    BWT16_COUNT(run_levels, total);
    uint32_t lo = end - static_cast<uint32_t>(total);
    uint32_t* list = SA + lo;
    for (uint32_t k = 0; k < runs; ++k) {  // lo + 2 runs <= end - runs: no slot read is overwritten
        prefetch_run_end(T, SA, end, runs, k, ~0u);
        uint32_t j = SA[end - 1 - k];
        list[2 * k] = j;
        list[2 * k + 1] = lms_marks && (j & column_mark) ? j : run_start(T, j);
    }
    uint32_t top = end, live = runs;
    for (uint32_t d = 0; live > 0; ++d) {
        uint32_t slot = top;
        if (top - lo < 4 * uint64_t{live}) {
            for (uint32_t q = 0; q < live; ++q)
                SA[--slot] = list[2 * q] - d;
            B[c] = slot;
            return top;
        }
        uint32_t kept = 0;
        for (uint32_t q = 0; q < live; ++q) {
            prefetch_run_start(T, list, live, q, d, ~0u);
            uint32_t j = list[2 * q], first = list[2 * q + 1], pos = j - d;
            --slot;
            if (track)
                row = pos == t0 ? slot : row;
            if (pos != first) {
                SA[slot] = column_mark | c;
                list[2 * kept] = j;
                list[2 * kept + 1] = first;
                ++kept;
                continue;
            }
            if (lms_marks && (pos & column_mark)) {
                SA[slot] = pos;  // level 0 only: never kept
                continue;
            }
            if (pos == 0) {
                SA[slot] = column_mark | T[n - 1];
                continue;
            }
            uint16_t a = T[pos - 1];
            if (a < c)
                SA[--B[a]] = column_s_entry<lms_marks>(T, pos, a, t0);
            SA[slot] = column_mark | a;
        }
        top = slot;
        live = kept;
    }
    B[c] = top;
    return top;
}

// The S-type part of bucket c in the final S-scan by parts, from slot i
// down to the bucket's pointer, which the scan itself may move on (j-1 is
// S-type when T[j-1] <= c), start the bucket's first slot: each slot left
// holding its row's last-column symbol; with track, row set to the slot
// of t0 if met. Returns the slot where the part ends. The bucket's own
// pointer p stays in a register: in a run of c each entry induces into
// the bucket it reads, and a pointer in memory, reloaded after every
// store, chains each step to the last one's store (audio's silence, half
// its slots). Read level by level, as stage 1's (level0_name_s_part).
//
// With lms_marks, the part's entries may be marked (column_s_entry): a
// marked entry takes its symbol from its mark, induces nothing and writes
// its slot again. As written the compiler branches on the mark (the
// entry's text read skipped) and keeps the store; the scan went slower
// with the select forced branchless (mixed 64 MiB: 4.3 -> 5.1 ns a
// symbol) and with the marked entries passed by a `continue` (4.2 -> 4.7,
// text 5.0 -> 6.0).
template <bool track, bool lms_marks>
uint32_t column_s_part(const uint16_t* T, uint32_t n, uint32_t* SA, uint32_t* B, uint32_t c,
                       uint32_t start, uint32_t i, uint32_t t0, uint32_t& row)
{
    uint32_t p = B[c];
    run_watch w{false};
    while (i > p) {
        uint32_t live = i - p;
        if (runs_pay(T, SA, i, live, i - start, ~0u, w)) {
            B[c] = p;
            i = column_s_levels<track, lms_marks>(T, n, SA, B, c, i, w.total, t0, row);
            p = B[c];
            w.off = true;
            continue;
        }
        for (uint32_t level_lo = p; i > level_lo;) {
            uint32_t j = column_entry<-1>(T, n, SA, --i);
            if (track)
                row = j == t0 ? i : row;
            if (j == 0) {
                SA[i] = column_mark | T[n - 1];
                continue;
            }
            // Without marks, the plain form: the masked one below, run
            // with no mark to mask, cost mixed 16 MiB's S-scan 3.4 -> 4.1-4.9
            // ns a symbol.
            if constexpr (!lms_marks) {
                uint16_t a = T[j - 1];
                if (a == c)
                    SA[--p] = j - 1;
                else if (a < c)
                    SA[--B[a]] = j - 1;
                SA[i] = column_mark | a;
                continue;
            }
            uint32_t is_pos = ~static_cast<uint32_t>(static_cast<int32_t>(j) >> 31);
            __asm__("" : "+r"(is_pos));
            uint32_t at = (j - 1) & is_pos, a = T[at];
            a = is_pos ? a : j & 0xFFFFu;
            uint32_t key = a | ~is_pos;  // above every bucket where marked
            if (key == c)
                SA[--p] = column_s_entry<lms_marks>(T, j, static_cast<uint16_t>(a), t0);
            else if (key < c)
                SA[--B[key]] = column_s_entry<lms_marks>(T, j, static_cast<uint16_t>(a), t0);
            SA[i] = column_mark | a;
        }
        w.total -= live;
        w.last = live;
    }
    B[c] = p;
    return i;
}

// Entry i of the S-scan, not marked: induces when its predecessor a is
// S-type (is_s(a)), and leaves the slot holding a; with track, notes i in
// row when the entry is t0.
template <bool track, bool lms_marks, class IsS>
inline void column_s_visit(const uint16_t* T, uint32_t n, uint32_t* SA, uint32_t* B, uint32_t i,
                           uint32_t j, uint32_t t0, uint32_t& row, IsS is_s)
{
    if (track)
        row = j == t0 ? i : row;
    if (j == 0) {
        SA[i] = column_mark | T[n - 1];
        return;
    }
    uint16_t a = T[j - 1];
    if (is_s(a))
        SA[--B[a]] = column_s_entry<lms_marks>(T, j, a, t0);
    SA[i] = column_mark | a;
}

// The S-scan slot after slot, where it does not go by parts: a slot's
// bucket, from its entry's symbol, tells the entry's type.
uint32_t column_s_slots(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                        uint32_t* B, uint32_t t0)
{
    uint32_t row = 0, c0 = T[t0];
    // Slots [lo0, hi0) are t0's bucket.
    uint32_t hi0 = B[c0], lo0 = hi0 - cnt[c0];
    auto range = [&](uint32_t hi, uint32_t lo, auto track) {
        for (uint32_t i = hi; i-- > lo;) {
            if (SA[i] & column_mark)
                continue;  // the L-scan wrote its symbol
            uint32_t j = column_entry<-1>(T, n, SA, i);
            uint32_t b = T[j];  // the slot's bucket
            column_s_visit<decltype(track)::value, false>(
                T, n, SA, B, i, j, t0, row, [&](uint16_t a) { return a < b || (a == b && i >= B[b]); });
        }
    };
    range(n, hi0, std::false_type{});
    range(hi0, lo0, std::true_type{});
    range(lo0, 0, std::false_type{});
    return row;
}

// The S-scan by parts (see by_parts), bucket by bucket from the last: the
// S-type part (column_s_part), then the L-type part, whose entries induce
// when T[j-1] < c.
template <bool lms_marks>
uint32_t column_s_buckets(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                          uint32_t* B, uint32_t t0)
{
    uint32_t row = 0, c0 = T[t0];
    auto bucket = [&](uint32_t c, uint32_t end, auto track) {
        constexpr bool tracks = decltype(track)::value;
        uint32_t start = end - cnt[c];
        uint32_t i = column_s_part<tracks, lms_marks>(T, n, SA, B, c, start, end, t0, row);
        while (i > start) {
            uint32_t j = column_entry<-1>(T, n, SA, --i);
            if (j & column_mark)
                continue;  // the L-scan wrote its symbol
            column_s_visit<tracks, lms_marks>(T, n, SA, B, i, j, t0, row, [c](uint16_t a) { return a < c; });
        }
    };
    for (uint32_t c = level0_k, end = n; c-- > 0;) {
        if (c == c0)
            bucket(c, end, std::true_type{});
        else
            bucket(c, end, std::false_type{});
        end -= cnt[c];
    }
    return row;
}

// S-type scan, right to left: induces as induce_s and leaves each slot
// holding its row's last-column symbol; returns the row of t0. Slots right
// of the scan are marked; every slot it reads holds a position (all S-type
// slots are written before the scan reaches them), an L-type one maybe with
// column_before_s, which the scan drops, or its column symbol, marked by
// the L-scan or, for an LMS suffix, by this scan's placement. A bucket is
// read from its tail: its S-type part, down to the bucket's pointer, which
// the scan itself may move on (j-1 is S-type when T[j-1] <= c), then its
// L-type part (when T[j-1] < c). By parts, with the LMS suffixes it places
// marked (column_s_entry) from plan.lms_mark_min symbols where at most
// plan.lms_mark_repeats_max in 4096 are runs: below that size the text
// mostly stays in the caches, and where more is runs (audio) its reads
// mostly hit them, and the read spared costs less than the marks' work
// (S-scan, ns a symbol: text 16 MiB 2.9 -> 3.2, noise 16 MiB 7.7 -> 8.0,
// audio 64 MiB 3.6 -> 4.0); elsewhere it saves (text 64 MiB 8.9 -> 6.8,
// noise 10.2 -> 9.8, mixed 5.7 -> 5.4).
uint32_t level0_column_s(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                         uint32_t used, uint32_t* B, uint32_t t0, const forward_plan& plan)
{
    BWT16_COUNT(sorter, uint64_t{n});
    set_buckets<true>(T, n, level0_k, cnt, B);
    if (!by_parts(n, used, 32, 64))
        return column_s_slots(T, n, SA, cnt, B, t0);
    if (n >= plan.lms_mark_min && repeat_share(T, n) <= plan.lms_mark_repeats_max)
        return column_s_buckets<true>(T, n, SA, cnt, B, t0);
    return column_s_buckets<false>(T, n, SA, cnt, B, t0);
}

// Whether stage 3's seeding makes the slots below each bucket's seeds
// empty for the final scans that write the last column. The L-scan slot
// after slot, and the teams' scans (from two threads), read them. The
// L-scan by parts on one thread does not: it reads a bucket's slots up to
// its pointer, which it fills itself, then the seeds, and its read-ahead
// takes nothing there but hints, which any value of a slot leaves
// harmless (see prefetch_column); the S-scan writes every slot before it
// reads it or reads what the L-scan wrote. Even there the stores of the
// empties pay where the S-scan's stores scatter over many buckets (fewer
// than empty_fill_max symbols a used bucket): those slots' lines are
// then still cached when it stores there, at 16 MiB (S-scan, ns a
// symbol, slots made empty -> left as they were: random 7.2 -> 8.6,
// mixed 3.3 -> 4.5, audio 2.8 -> 3.3). Where few buckets take them (text:
// a few hundred symbols in use), each bucket's part fills as a stream,
// and the fill is saved (seeding, text 64 MiB: 2.5-3.0 -> 2.1-2.3).
constexpr uint32_t empty_fill_max = 4096;

bool column_wants_empties(uint32_t n, const uint32_t* cnt, const forward_plan& plan)
{
    uint32_t used = used_buckets(cnt);
    return plan.threads > 1 || !by_parts(n, used, 8, 4) || n / empty_fill_max < used;
}

// Level 0's LMS suffixes sorted and seeded at their buckets' tails for the
// final scans (stage 1, the reduced problem and stage 3's seeding, or on
// noise-like text the direct sort), the slots below the seeds made empty
// where the one-thread seeding goes and empties asks (the team's always).
// cnt holds T's symbol counts, B (2 * level0_k entries) is scratch. Times
// its phases.
void level0_sorted_lms(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                       uint32_t* B, const forward_plan& plan, bool empties)
{
    uint32_t m;
    bool direct = direct_lms_sort(T, n, cnt, SA, B, B + level0_k, m, plan);
    // The direct sort timed itself, a dropped attempt too.
    double t = BWT16_PHASE_START();
    if (direct) {
        // Noise-like text: the LMS suffixes sorted without stage 1.
        if (plan.threads > 1)
            level0_seed_tails_team(n, m, SA, cnt, B + level0_k, plan);
        else
            level0_seed_tails(n, m, SA, cnt, B + level0_k, empties);
        t = BWT16_PHASE_END(phase_seed3, t);
        return;
    }
    level0_team team;
    level0_team_for(T, n, plan, team);
    m = level0_seed_lms(T, n, SA, cnt, B, team, plan);
    // The tables go while the scans and the reduced problem take memory
    // of their own for their threads.
    team.tables.reset();
    t = BWT16_PHASE_END(phase_seed1, t);
    if (!split_name_l(T, n, SA, cnt, B, plan))
        level0_name_l(T, n, SA, cnt, B);
    t = BWT16_PHASE_END(phase_induce_l1, t);
    level0_name_s(T, n, SA, cnt, B);
    t = BWT16_PHASE_END(phase_induce_s1, t);
    t = BWT16_PHASE_END(phase_compact, t);
    uint32_t names = team.blocks > 1 ? level0_names_to_text_team(n, m, SA, plan)
                                     : level0_names_to_text(n, m, SA);
    t = BWT16_PHASE_END(phase_name, t);
    sort_reduced(SA, n, m, names, plan);
    t = BWT16_PHASE_END(phase_reduced, t);
    if (team.blocks > 1)
        level0_seed_sorted_team(T, n, m, SA, cnt, B, team, plan);
    else
        level0_seed_sorted(T, n, m, SA, cnt, B, empties);
    t = BWT16_PHASE_END(phase_seed3, t);
}

// The whole level-0 sort; cnt holds T's symbol counts, B (2 * level0_k
// entries) is scratch. With
// a row to fill, the last column in place of the suffix array (see
// level0_column_s).
void level0_sort(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt, uint32_t* B,
                 uint32_t t0 = 0, uint32_t* row = nullptr, const forward_plan& plan = {})
{
    if (n == 1) {
        SA[0] = row ? column_mark | T[0] : 0;
        if (row)
            *row = 0;
        return;
    }
    level0_sorted_lms(T, n, SA, cnt, B, plan, !row || column_wants_empties(n, cnt, plan));
    double t = BWT16_PHASE_START();
    if (row && parallel_column_scans(T, n, SA, cnt, B, t0, *row, plan)) {
        t = BWT16_PHASE_START();  // the scans timed themselves
    } else if (row) {
        uint32_t used = used_buckets(cnt);
        level0_column_l(T, n, SA, cnt, B + level0_k, used, B, t0);
        t = BWT16_PHASE_END(phase_induce_l3, t);
        *row = level0_column_s(T, n, SA, cnt, used, B, t0, plan);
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

void count_level0(const uint16_t* T, uint32_t n, uint32_t* buckets, const forward_plan& plan)
{
    if (plan.threads > 1 && team_count(T, n, buckets, plan))
        return;
    uint32_t* odd = buckets + level0_k;
    std::fill(buckets, buckets + 2 * level0_k, 0u);
    uint32_t i = 0;
    for (; i + 1 < n; i += 2) {
        ++buckets[T[i]];
        ++odd[T[i + 1]];
    }
    if (i < n)
        ++buckets[T[i]];
    for (uint32_t c = 0; c < level0_k; ++c)
        buckets[c] += odd[c];
}

uint32_t level0_stage1(const uint16_t* T, uint32_t n, uint32_t* SA, uint32_t* buckets, const forward_plan& plan,
                       bool names)
{
    count_level0(T, n, buckets);
    uint32_t* B = buckets + level0_k;
    level0_team team;
    level0_team_for(T, n, plan, team);
    uint32_t m = level0_seed_lms(T, n, SA, buckets, B, team, plan);
    team.tables.reset();
    if (!split_name_l(T, n, SA, buckets, B, plan))
        level0_name_l(T, n, SA, buckets, B);
    if (!names)
        return m;
    level0_name_s(T, n, SA, buckets, B);
    return level0_names_to_text(n, m, SA);
}

void suffix_sort(const uint16_t* T, uint32_t n, uint32_t* SA, uint32_t* buckets)
{
    if (n == 0)
        return;
    count_level0(T, n, buckets);
    level0_sort(T, n, SA, buckets, buckets + level0_k);
}

void suffix_sort_last_column(const uint16_t* T, uint32_t n, uint32_t* SA, uint32_t* buckets,
                             uint32_t t0, uint32_t& row, const forward_plan& plan)
{
    row = 0;
    if (n == 0)
        return;
    level0_sort(T, n, SA, buckets, buckets + level0_k, t0, &row, plan);
}

}  // namespace bwt16::detail
