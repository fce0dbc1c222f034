// Level 0's final scans with both their random reads and their random
// stores spread over the threads: each block's slots are read by all
// threads at once, and each block's stores made by all threads at once,
// each thread the stores into a range of buckets of its own. A bucket's
// stores of one block come in the order of the slots that induce them, so
// every entry gets the slot the one-thread scan gives it. The records
// bound for buckets past the next block's are stored while the next block
// is read: the threads share that work as they share the reads. As the
// one-thread L-scan, the L-scan goes typed on the same inputs and writes
// the last-column symbol into the slots it reads whose suffix before is
// L-type, which the S-scan then passes without a read of the text.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>
#ifdef BWT16_PHASE_TIMES
#include <cstdio>
#include <cstdlib>
#endif

#include "bwt16/induce.h"
#include "bwt16/level0.h"
#include "bwt16/parallel_scan.h"
#include "bwt16/split_common.h"
#include "bwt16/phase_times.h"
#include "bwt16/team_barrier.h"
#include "bwt16/workers.h"
#include "symbolfile/check.h"
#include "symbolfile/tables.h"
#include "symbolfile/work_count.h"

namespace bwt16::detail {
namespace {

using namespace induce;
using namespace split;

// The slots a thread reads of each block by default: its three record
// lists (8 bytes a slot each) and its share of the walk's list (12) take
// 576 KiB.
constexpr uint32_t default_chunk = 16 << 10;
// A thread's share of a block is read in this many pieces, each taken by
// whichever thread comes for one next, so that a thread slowed (by its
// reads' misses, its far stores or another process) reads fewer of them.
// (Text of 64 MiB on 4 threads: with 8 pieces against 4 the two scans
// were the faster in 5 rounds of 7, by up to a fifth.)
constexpr uint32_t pieces_per_thread = 8, max_pieces_per_thread = 8;
// How far ahead a thread placing records hints the slot of a later one.
constexpr uint32_t store_ahead = 16;


// Fetches the line at p for writing (the slots the scans mark).
inline void prefetch_to_write(const void* p) { __builtin_prefetch(p, 1); }

// The one-thread L-scan's typing, kept alike (suffix_sort.cpp): an L-type
// entry placed with column_before_s where the suffix before it is S-type
// (T[j-2] < T[j-1], or j - 1 = 0), so that the L-scan, reading it, passes
// it without a read of the text; typed where at most a third of the text
// is runs (where more is, the text's reads mostly hit the caches and the
// compares cost more than they save).
constexpr uint32_t column_before_s = 0x40000000u;
constexpr uint32_t typed_repeats_max = 4096 / 3;

// The entry for L-type suffix j-1 (j > 0), a = T[j-1], typed or not.
template <bool typed>
inline uint32_t l_entry(const uint16_t* T, uint32_t j, uint32_t a)
{
    return typed ? (j - 1) | static_cast<uint32_t>(j == 1 || T[j - 2] < a) << 30 : j - 1;
}

// The position an entry of either scan stands for.
inline uint32_t entry_pos(uint32_t e) { return e & ~column_before_s; }

// Starts the read of T[e-1] for entry e (with T[e-2] where typed, which
// the L-scan reads beside it); an entry that reads nothing (empty, marked,
// or position 0; in the typed L-scan one with column_before_s) touches T[0].
template <bool before>
inline void prefetch_entry(const uint16_t* T, uint32_t n, uint32_t e)
{
    uint32_t j = before ? e : entry_pos(e);
    j = j < n && j > 1 ? j : 2;
    __builtin_prefetch(&T[j - 1]);
    if (before)
        __builtin_prefetch(&T[j - 2]);
}

// What the read of a piece of a block left: its external records by owner
// and by how far they go (at[k]..at[k+1] of its partitioned list are owner
// k's for the buckets up to the next block's, at[team + k]..at[team + k + 1]
// those for the buckets past them), and the number of its internal ones.
struct chunk_lists {
    alignas(64) uint32_t at[2 * max_forward_threads + 1];
    uint32_t internal;
};

struct split_scan {
    const uint16_t* T;
    uint32_t n;
    uint32_t* SA;
    // The L-scan's bucket pointers (B[c]); the S-scan's pointer and first
    // S-type slot of bucket c side by side (pairs[2c], pairs[2c + 1]).
    uint32_t* B;
    uint32_t* pairs;
    // One past each bucket's last slot.
    uint32_t* ends;
    const uint32_t* cnt;
    uint32_t t0;
    // Whether the L-scan goes typed (see column_before_s).
    bool typed = false;
    uint32_t team = 1, piece = 1, pieces = 1, block = 1, blocks = 1;
    // The thread that places bucket c's external records.
    uint8_t* owner;
    // Thread k's own pointers (own + k * level0_k), the only ones it moves
    // while placing: bucket c's own pointer of its owner is the bucket's.
    uint32_t* own;
    // Piece q's three lists (3 * piece records from lists + q * 3 * piece):
    // its records in slot order (external from the front, internal from
    // the back), then the external ones by owner of an even block and of an
    // odd one, which the far stores of a block read during the next block.
    uint64_t* lists;
    chunk_lists meta[2][max_forward_threads * max_pieces_per_thread];
    // The next piece to read of an even block, of an odd one: each is
    // cleared for the block after next once the team has read this one.
    std::atomic<uint32_t> next_piece[2];
    // The walk's external records, in slot order, and their offsets in the
    // block; the slots the walk filled (bit p: the slot at offset p from
    // the scan's start of the block); the buckets whose pointer it moved.
    uint64_t* extra;
    uint32_t* extra_at;
    uint32_t extra_m = 0;
    uint64_t* filled;
    uint64_t* moved;
    uint32_t* moved_list;
    uint32_t rows[max_forward_threads];
    // The stores thread k made while the next block was read.
    uint64_t late_stores[max_forward_threads];
    uint64_t split_blocks = 0, walked_blocks = 0;
    team_barrier barrier;
    std::atomic<uint32_t> ids{1};
    // 0 until the caller's thread knows the team, then 1 to run, 2 to end
    // (the wait is the time the team takes to start).
    std::atomic<int> state{0};
};

// The block [lo, hi) of g in the L-scan (from the left) or the S-scan
// (from the right).
span32 split_span(const split_scan& s, uint32_t g, bool left)
{
    if (left) {
        uint32_t lo = g * s.block;
        return {lo, std::min(s.n, lo + s.block)};
    }
    uint32_t hi = s.n - g * s.block;
    return {hi > s.block ? hi - s.block : 0, hi};
}

// Piece q of block b, [clo, chi) (empty at the block's far end).
span32 chunk_span(const split_scan& s, span32 b, uint32_t q, bool left)
{
    uint64_t far = uint64_t{q} * s.piece;
    if (left) {
        uint32_t lo = static_cast<uint32_t>(std::min<uint64_t>(b.lo + far, b.hi));
        return {lo, std::min(b.hi, lo + s.piece)};
    }
    uint32_t hi = static_cast<uint32_t>(b.hi - std::min<uint64_t>(far, b.hi - b.lo));
    return {std::max(b.lo, hi > s.piece ? hi - s.piece : 0), hi};
}

// The bucket that holds slot i.
uint32_t bucket_of(const split_scan& s, uint32_t i) { return bucket_at(s.ends, i); }

// How far ahead a thread reading its chunk fetches the chunk's slots,
// which other threads' stores left in their caches.
constexpr uint32_t slot_ahead = 256;

// Bucket c's owner from the buckets' weights (owners_by_weight). Each
// owner moves pointers of its own, so that neighbouring buckets' owners
// share no line of them.
void cut_owners(split_scan& s, const uint32_t* weight) { owners_by_weight(s.owner, s.team, weight); }

// Piece q's list in slot order.
inline uint64_t* raw_list(const split_scan& s, uint32_t q) { return s.lists + size_t{q} * 3 * s.piece; }

// Piece q's list by owner for blocks of parity par.
inline uint64_t* owner_list(const split_scan& s, uint32_t q, uint32_t par)
{
    return raw_list(s, q) + size_t{1 + par} * s.piece;
}

// The buckets whose records of block g are stored while block g + 1 is
// read: from the returned bucket up in the L-scan, below it in the S-scan,
// so that none of their slots lies in the next block or this one (none on
// the last block). The rest, near, are stored before the next block's read.
uint32_t far_bound(const split_scan& s, uint32_t g, bool left)
{
    if (g + 1 >= s.blocks)
        return left ? level0_k : 0;
    span32 next = split_span(s, g + 1, left);
    return left ? bucket_of(s, next.hi - 1) + 1 : bucket_of(s, next.lo);
}

template <bool left>
inline bool is_far(uint32_t a, uint32_t far)
{
    return left ? a >= far : a < far;
}

// Splits piece q's external records (raw[0..m), in slot order) by owner
// and distance into its list by owner for parity par, each list in slot
// order; per[k] and per[team + k] count owner k's near and far ones.
template <bool left>
void split_by_owner(split_scan& s, uint32_t q, uint32_t par, uint32_t m, const uint32_t* per, uint32_t far)
{
    const uint64_t* raw = raw_list(s, q);
    uint64_t* part = owner_list(s, q, par);
    chunk_lists& c = s.meta[par][q];
    uint32_t pos[2 * max_forward_threads];
    c.at[0] = 0;
    for (uint32_t k = 0; k < 2 * s.team; ++k) {
        pos[k] = c.at[k];
        c.at[k + 1] = c.at[k] + per[k];
    }
    for (uint32_t k = 0; k < m; ++k) {
        uint64_t r = raw[k];
        uint32_t a = rec_bucket(r);
        part[pos[s.owner[a] + (is_far<left>(a, far) ? s.team : 0)]++] = r;
    }
}

// Lists record r of a chunk's read: an internal one from the back of its
// list (inner of them so far), an external one from the front (m), counted
// for its bucket's owner, near or far (away).
inline void list_record(const split_scan& s, uint64_t r, bool internal, bool away, uint64_t* raw,
                        uint32_t& inner, uint32_t& m, uint32_t* per)
{
    if (internal) {
        raw[s.piece - 1 - inner++] = r;
    } else {
        raw[m++] = r;
        ++per[s.owner[rec_bucket(r)] + (away ? s.team : 0)];
    }
}

// The L-scan's read of piece q of block b: for each slot whose
// entry e is final (an empty one is a slot of an L-type part the scan has
// yet to fill, or of the middle it never fills), the record of e - 1 where
// that is L-type, T[e-1] >= T[e]; typed, an entry with column_before_s
// (position 0's too, and the empty one) gives none, unread, and each
// record carries the bit in turn. A record is internal where its bucket's
// pointer lies inside the block (it may land there); the walk places it.
// Only the buckets up to the one at the block's end can have it there:
// the others' pointers are not read. par and far are the block's parity
// and far_bound.
//
// A slot that gives a record then takes its last-column symbol T[e-1]: the
// S-scan has nothing to induce from it (e - 1 is L-type), and skips it
// rather than read T[e-1] again, at random. Nothing else reads the slot
// this scan (the others' stores of the block land past it), but for t0's,
// left as it is, as the one-thread scans leave it; a seed's slot (in its
// bucket's S-type part) takes the symbol too, and the S-scan's store
// there comes before its read.
template <bool typed>
void read_l(split_scan& s, span32 b, uint32_t q, uint32_t par, uint32_t far)
{
    span32 c = chunk_span(s, b, q, true);
    const uint16_t* T = s.T;
    uint32_t* SA = s.SA;
    const uint32_t* B = s.B;
    uint32_t n = s.n, t0 = s.t0;
    uint64_t* raw = raw_list(s, q);
    uint32_t m = 0, inner = 0, per[2 * max_forward_threads] = {}, top = bucket_of(s, b.hi - 1);
    for (uint32_t i = c.lo; i < c.hi; ++i) {
        if ((i & 15) == 0 && i + slot_ahead < c.hi)
            prefetch_to_write(&SA[i + slot_ahead]);
        if (i + prefetch_distance < c.hi)
            prefetch_entry<typed>(T, n, SA[i + prefetch_distance]);
        uint32_t e = SA[i];
        if (typed ? (e & column_before_s) != 0 : e == empty || e == 0)
            continue;
        uint32_t a = T[e - 1];
        if (a < T[e])
            continue;
        list_record(s, record(l_entry<typed>(T, e, a), a, i - c.lo), a <= top && B[a] < b.hi, is_far<true>(a, far),
                    raw, inner, m, per);
        if (e != t0)
            SA[i] = column_mark | a;
    }
    s.meta[par][q].internal = inner;
    split_by_owner<true>(s, q, par, m, per, far);
}

// The S-scan's read of piece q: each final slot takes its row's
// last-column symbol, and gives the record of e - 1 where that is S-type
// (T[e-1] < T[e], or equal in the S-type part); a slot the L-scan wrote
// its symbol into is passed unread, and an entry drops column_before_s. A
// slot of an S-type part below its pointer is not final yet (a seed of the
// first scans, marked or not, or empty): the walk reads it once it has
// filled it. As read_l, only the buckets from
// the one at the block's start can take an internal record.
void read_s(split_scan& s, span32 b, uint32_t q, uint32_t par, uint32_t far)
{
    span32 c = chunk_span(s, b, q, false);
    const uint16_t* T = s.T;
    uint32_t* SA = s.SA;
    const uint32_t* P = s.pairs;
    uint32_t n = s.n;
    uint64_t* raw = raw_list(s, q);
    uint32_t m = 0, inner = 0, per[2 * max_forward_threads] = {}, bottom = bucket_of(s, b.lo);
    for (uint32_t i = c.hi; i-- > c.lo;) {
        if ((i & 15) == 0 && i >= c.lo + slot_ahead)
            prefetch_to_write(&SA[i - slot_ahead]);
        if (i >= c.lo + prefetch_distance)
            prefetch_entry<false>(T, n, SA[i - prefetch_distance]);
        uint32_t e = SA[i];
        if (e & column_mark)
            continue;  // empty, or the L-scan wrote its symbol
        e = entry_pos(e);
        uint32_t bucket = T[e];
        if (i >= P[2 * bucket + 1] && i < P[2 * bucket])
            continue;  // stale
        if (e == 0) {
            SA[i] = column_mark | T[n - 1];
            continue;
        }
        uint32_t a = T[e - 1];
        SA[i] = column_mark | a;
        if (a > bucket || (a == bucket && i < P[2 * bucket + 1]))
            continue;
        list_record(s, record(e - 1, a, c.hi - 1 - i), a >= bottom && P[2 * a] > b.lo, is_far<false>(a, far), raw, inner, m,
                    per);
    }
    s.meta[par][q].internal = inner;
    split_by_owner<false>(s, q, par, m, per, far);
}

// The walk over block b by one thread, in slot order: the internal
// records, merged with the slots the walk itself fills (their entries read
// as it comes to them), are placed at once, moving their buckets'
// pointers; the external records that the filled slots give go onto the
// walk's list, in slot order, for their owners. row receives t0's slot
// where the walk places it. The walk's own state:
struct walk_state {
    split_scan& s;
    span32 b;
    uint32_t& row;
    uint32_t size, top, bottom;
    uint32_t touched = 0, xm = 0, cursor = 0;
};

// Whether records of bucket a are internal to the block: outside the
// block's buckets the shared pointers are not current, and no record of
// those is internal.
template <bool left>
bool walk_internal(const walk_state& w, uint32_t a)
{
    const split_scan& s = w.s;
    if ((s.moved[a >> 6] >> (a & 63)) & 1)
        return true;
    return left ? a <= w.top && s.B[a] < w.b.hi : a >= w.bottom && s.pairs[2 * a] > w.b.lo;
}

// Places j in bucket a, which the walk alone moves this block, from the
// slot at offset p.
template <bool left>
void walk_place(walk_state& w, uint32_t a, uint32_t j, [[maybe_unused]] uint32_t p)
{
    split_scan& s = w.s;
    if (!((s.moved[a >> 6] >> (a & 63)) & 1)) {
        s.moved[a >> 6] |= uint64_t{1} << (a & 63);
        s.moved_list[w.touched++] = a;
    }
    uint32_t slot = left ? s.B[a]++ : --s.pairs[2 * a];
    s.own[size_t{s.owner[a]} * level0_k + a] = left ? slot + 1 : slot;
    s.SA[slot] = j;
    w.row = entry_pos(j) == s.t0 ? slot : w.row;
    if (left ? slot < w.b.hi : slot >= w.b.lo) {
        uint32_t at = left ? slot - w.b.lo : w.b.hi - 1 - slot;
        BWT16_ASSERT(at > p);
        s.filled[at >> 6] |= uint64_t{1} << (at & 63);
    }
}

// The slot at offset p, which the walk filled. The symbols of the entry
// prefetch_distance slots on are fetched: on a run the walk fills nearly
// every slot just ahead of itself. In the L-scan the slot is read as
// read_l reads one, typed as the scan goes, and marked alike.
template <bool left>
void walk_read(walk_state& w, uint32_t p)
{
    split_scan& s = w.s;
    const uint16_t* T = s.T;
    uint32_t* SA = s.SA;
    uint32_t n = s.n;
    bool typed = left && s.typed;
    uint32_t i = left ? w.b.lo + p : w.b.hi - 1 - p;
    if (p + prefetch_distance < w.size) {
        uint32_t ahead = SA[left ? i + prefetch_distance : i - prefetch_distance];
        if (typed)
            prefetch_entry<true>(T, n, ahead);
        else
            prefetch_entry<false>(T, n, ahead);
    }
    uint32_t e = SA[i];
    if (typed && (e & column_before_s))
        return;  // also position 0
    BWT16_ASSERT(e < n);
    uint32_t bucket = T[e];
    if (e == 0) {
        if (!left)
            SA[i] = column_mark | T[n - 1];
        return;
    }
    uint32_t a = T[e - 1];
    uint32_t j = e - 1;
    if (left) {
        if (a < bucket)
            return;
        if (typed)
            j = l_entry<true>(T, e, a);
        if (e != s.t0)
            SA[i] = column_mark | a;
    } else {
        SA[i] = column_mark | a;
        if (a > bucket || (a == bucket && i < s.pairs[2 * bucket + 1]))
            return;
    }
    if (walk_internal<left>(w, a)) {
        walk_place<left>(w, a, j, p);
    } else {
        s.extra[w.xm] = record(j, a, 0);
        s.extra_at[w.xm++] = p;
    }
}

// Reads the filled slots at offsets [cursor, upto), in order.
template <bool left>
void walk_drain(walk_state& w, uint32_t upto)
{
    const uint64_t* filled = w.s.filled;
    while (w.cursor < upto) {
        uint32_t k = w.cursor >> 6;
        uint64_t bits = filled[k] & (~uint64_t{0} << (w.cursor & 63));
        if (bits == 0) {
            w.cursor = (k + 1) * 64;
            continue;
        }
        uint32_t p = k * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
        if (p >= upto)
            break;
        w.cursor = p + 1;
        walk_read<left>(w, p);
    }
    w.cursor = std::max(w.cursor, upto);
}

template <bool left>
void walk(split_scan& s, span32 b, uint32_t par, uint32_t& row)
{
    uint32_t size = b.hi - b.lo, words = (size + 63) / 64;
    std::memset(s.filled, 0, size_t{words} * 8);
    walk_state w{s, b, row, size, bucket_of(s, b.hi - 1), bucket_of(s, b.lo)};
    for (uint32_t q = 0; q < s.pieces; ++q) {
        const uint64_t* raw = raw_list(s, q);
        uint32_t base = q * s.piece;
        for (uint32_t k = 0; k < s.meta[par][q].internal; ++k) {
            uint64_t r = raw[s.piece - 1 - k];
            uint32_t p = base + rec_off(r);
            walk_drain<left>(w, p);
            w.cursor = p + 1;
            walk_place<left>(w, rec_bucket(r), rec_entry(r), p);
        }
    }
    walk_drain<left>(w, size);
    for (uint32_t k = 0; k < w.touched; ++k)
        s.moved[s.moved_list[k] >> 6] = 0;
    s.extra_m = w.xm;
}

// Stores entry j in bucket a at thread k's pointer P[a].
template <bool left>
inline void store_record(uint32_t* SA, uint32_t* P, uint64_t r, uint32_t t0, uint32_t& row)
{
    uint32_t a = rec_bucket(r), j = rec_entry(r);
    uint32_t slot = left ? P[a]++ : --P[a];
    SA[slot] = j;
    row = entry_pos(j) == t0 ? slot : row;
}

// Thread k's stores of block g's external records for its buckets, those
// near the block (away false: stored before the next block is read) or
// those far from it (away true: stored while the next block is read), as
// far_bound(g) = far parts them: the pieces' lists by owner of g's parity
// par, in slot order, merged with the walk's list where the block was
// walked, whose records part the same way by their bucket. A bucket's
// records are all near or all far, so each bucket's stores come in slot
// order. Returns the number of stores.
template <bool left>
uint64_t place_owned(split_scan& s, uint32_t k, uint32_t par, uint32_t far, bool away, bool walked,
                     uint32_t& row)
{
    uint32_t* SA = s.SA;
    uint32_t* P = s.own + size_t{k} * level0_k;
    // (The row in a local: the threads' slots of it share lines.)
    uint32_t t0 = s.t0, xm = walked ? s.extra_m : 0, x = 0, at = row, list = k + (away ? s.team : 0);
    uint64_t stores = 0;
    auto extras_before = [&](uint32_t p) {
        for (; x < xm && s.extra_at[x] < p; ++x) {
            uint64_t r = s.extra[x];
            uint32_t a = rec_bucket(r);
            if (s.owner[a] == k && is_far<left>(a, far) == away) {
                store_record<left>(SA, P, r, t0, at);
                ++stores;
            }
        }
    };
    for (uint32_t q = 0; q < s.pieces; ++q) {
        const uint64_t* part = owner_list(s, q, par);
        uint32_t lo = s.meta[par][q].at[list], hi = s.meta[par][q].at[list + 1], base = q * s.piece;
        stores += hi - lo;
        for (uint32_t i = lo; i < hi; ++i) {
            if (i + store_ahead < hi) {
                uint32_t a = rec_bucket(part[i + store_ahead]);
                __builtin_prefetch(&SA[P[a] - !left], 1);
            }
            uint64_t r = part[i];
            if (xm)
                extras_before(base + rec_off(r));
            store_record<left>(SA, P, r, t0, at);
        }
    }
    extras_before(~0u);
    row = at;
    return stores;
}

// Thread k's own pointers of buckets lo..hi made the shared ones.
template <bool left>
void share_pointers(split_scan& s, uint32_t k, uint32_t lo, uint32_t hi)
{
    const uint32_t* P = s.own + size_t{k} * level0_k;
    for (uint32_t a = lo; a <= hi; ++a)
        if (s.owner[a] == k) {
            if (left)
                s.B[a] = P[a];
            else
                s.pairs[2 * a] = P[a];
        }
}

// One scan on thread k: block by block, all threads read (a piece at a
// time, as they come), one walks where some record is internal, all place.
#ifdef BWT16_PHASE_TIMES
// Profiling: each thread's time in each step and waiting after it
// (BWT16_SPLIT_PARTS in the environment prints them after the scans).
struct split_times {
    double t[6];
};
split_times split_t[2][max_forward_threads];
#define SPLIT_TICK(slot)                                                  \
    do {                                                                  \
        double now_ = phase_clock();                                      \
        split_t[left ? 0 : 1][k].t[slot] += now_ - tick;                  \
        tick = now_;                                                      \
    } while (0)
#else
#define SPLIT_TICK(slot) ((void)0)
#endif

template <bool left>
void scan_blocks(split_scan& s, uint32_t k)
{
    uint32_t& row = s.rows[k];
    uint32_t* own = s.own + size_t{k} * level0_k;
    for (uint32_t a = 0; a < level0_k; ++a)
        own[a] = left ? s.B[a] : s.pairs[2 * a];
    [[maybe_unused]] double tick = BWT16_PHASE_START();
    // The block before's far bound and whether it was walked: its far
    // records are stored first in each block's read step.
    uint32_t far_before = 0;
    bool walked_before = false;
    for (uint32_t g = 0; g < s.blocks; ++g) {
        span32 b = split_span(s, g, left);
        uint32_t par = g & 1, far = far_bound(s, g, left);
        if (g > 0)
            s.late_stores[k] += place_owned<left>(s, k, par ^ 1, far_before, true, walked_before, row);
        for (uint32_t q; (q = s.next_piece[par].fetch_add(1, std::memory_order_relaxed)) < s.pieces;) {
            if (left && s.typed)
                read_l<true>(s, b, q, par, far);
            else if (left)
                read_l<false>(s, b, q, par, far);
            else
                read_s(s, b, q, par, far);
        }
        SPLIT_TICK(0);
        arrive_and_wait(s.barrier);
        SPLIT_TICK(1);
        if (k == 0)
            s.next_piece[(g + 1) & 1].store(0, std::memory_order_relaxed);
        bool any = false;
        for (uint32_t q = 0; q < s.pieces; ++q)
            any |= s.meta[par][q].internal != 0;
        if (any) {
            if (k == 0) {
                walk<left>(s, b, par, row);
                ++s.walked_blocks;
            }
            SPLIT_TICK(2);
            arrive_and_wait(s.barrier);
            SPLIT_TICK(3);
        }
        place_owned<left>(s, k, par, far, false, any, row);
        if (g + 1 < s.blocks) {
            span32 next = split_span(s, g + 1, left);
            share_pointers<left>(s, k, bucket_of(s, next.lo), bucket_of(s, next.hi - 1));
        }
        SPLIT_TICK(4);
        arrive_and_wait(s.barrier);
        SPLIT_TICK(5);
        far_before = far;
        walked_before = any;
    }
    // Every bucket's pointer (after the L-scan, its first S-type slot).
    share_pointers<left>(s, k, 0, level0_k - 1);
    arrive_and_wait(s.barrier);
    if (k == 0)
        s.split_blocks += s.blocks;
}

#ifdef BWT16_PHASE_TIMES
void print_split_times(const split_scan& s)
{
    if (!std::getenv("BWT16_SPLIT_PARTS"))
        return;
    static const char* names[6] = {"read", "wait", "walk", "wait", "place", "wait"};
    for (int l = 0; l < 2; ++l)
        for (uint32_t k = 0; k < s.team; ++k) {
            std::fprintf(stderr, "split %c thread %u:", "LS"[l], k);
            for (int p = 0; p < 6; ++p)
                std::fprintf(stderr, " %s %.2f", names[p], split_t[l][k].t[p] * 1e9 / s.n);
            std::fprintf(stderr, " ns/sym%s\n", k == 0 ? (l ? "" : "") : "");
            split_t[l][k] = split_times{};
        }
    uint64_t late = 0;
    for (uint32_t k = 0; k < s.team; ++k)
        late += s.late_stores[k];
    std::fprintf(stderr, "split: blocks %llu walked %llu late stores %llu\n",
                 static_cast<unsigned long long>(s.split_blocks), static_cast<unsigned long long>(s.walked_blocks),
                 static_cast<unsigned long long>(late));
}
#endif

// Both scans on thread k; thread 0 sets up each between barriers.
void run_scans(split_scan& s, uint32_t k)
{
    double t = BWT16_PHASE_START();
    if (k == 0) {
        BWT16_COUNT(sorter, uint64_t{s.n} + level0_k);
        set_buckets<false>(s.T, s.n, level0_k, s.cnt, s.B);
        uint32_t a = s.T[s.n - 1], slot = s.B[a]++;
        s.SA[slot] = s.typed ? l_entry<true>(s.T, s.n, a) : s.n - 1;
        s.rows[0] = s.n - 1 == s.t0 ? slot : s.rows[0];
        uint32_t sum = 0;
        for (uint32_t c = 0; c < level0_k; ++c)
            s.ends[c] = sum += s.cnt[c];
        cut_owners(s, s.cnt);
        s.next_piece[0].store(0, std::memory_order_relaxed);
    }
    arrive_and_wait(s.barrier);
    scan_blocks<true>(s, k);
    if (k == 0) {
        t = BWT16_PHASE_END(phase_induce_l3, t);
        BWT16_COUNT(sorter, uint64_t{s.n});
        // After the L-scan B[c] is bucket c's first S-type slot.
        uint32_t sum = 0;
        for (uint32_t c = 0; c < level0_k; ++c) {
            sum += s.cnt[c];
            s.pairs[2 * c] = sum;
            s.pairs[2 * c + 1] = s.B[c];
            s.B[c] = sum - s.B[c];  // the S-type count: the owners' weights
        }
        cut_owners(s, s.B);
        s.next_piece[0].store(0, std::memory_order_relaxed);
    }
    arrive_and_wait(s.barrier);
    scan_blocks<false>(s, k);
    if (k == 0)
        t = BWT16_PHASE_END(phase_induce_s3, t);
    (void)t;
}

}  // namespace

bool split_column_scans(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                        uint32_t* B, uint32_t t0, uint32_t& row, const forward_plan& plan)
{
    BWT16_ASSERT(n >= 2);
    uint32_t threads = std::min(plan.threads, max_forward_threads);
    if (threads < std::max(2u, plan.split_team_min))
        return false;
    // Where runs are many, the walk makes most of the stores, one slot
    // after another, slower than the one-thread scans (audio with half
    // its symbols repeated: 10.7 ns a symbol against 5 for its S-scan;
    // mixed data with a fifth, its audio's, no faster than the team).
    // Where none repeats (noise), every read and store misses the caches,
    // and the team of look-aheads, which makes a block's stores while the
    // next is read, was the faster by a sixth on 4 threads.
    uint32_t repeats = repeat_share(T, n);
    bool any_input = false;
#ifdef BWT16_PHASE_TIMES
    any_input = std::getenv("BWT16_SPLIT_ANY") != nullptr;  // profiling the worst cases
#endif
    if (!any_input && (repeats > plan.split_repeats_max || repeats < plan.split_repeats_min))
        return false;
    uint32_t chunk = plan.block != 0 ? (plan.block + threads - 1) / threads : default_chunk;
#ifdef BWT16_PHASE_TIMES
    if (const char* e = std::getenv("BWT16_SPLIT_CHUNK"))
        chunk = static_cast<uint32_t>(std::atoi(e));
#endif
    chunk = std::clamp<uint32_t>(chunk, 1, 65536);
    uint32_t spins = barrier_spins;
#ifdef BWT16_PHASE_TIMES
    if (const char* e = std::getenv("BWT16_SPLIT_SPIN"))
        spins = static_cast<uint32_t>(std::atoi(e));
#endif
    uint32_t per = pieces_per_thread;
#ifdef BWT16_PHASE_TIMES
    if (const char* e = std::getenv("BWT16_SPLIT_PIECES"))
        per = std::clamp<uint32_t>(static_cast<uint32_t>(std::atoi(e)), 1, max_pieces_per_thread);
#endif
    uint32_t block = chunk * threads, piece = (chunk + per - 1) / per;
    // Scratch: the lists, the walk's list and map for the most threads;
    // the owners, the S-scan's pointer pairs and the walk's bucket marks.
    size_t lists = size_t{3} * piece * ((block + piece - 1) / piece), words = (size_t{block} + 63) / 64;
    table<uint64_t> mem64 = alloc_table<uint64_t>(lists + block + words + level0_k / 64);
    table<uint32_t> mem32 = alloc_table<uint32_t>(size_t{block} + 4 * level0_k);
    table<uint8_t> owner = alloc_table<uint8_t>(level0_k);
    table<uint32_t> own = alloc_table<uint32_t>(size_t{threads} * level0_k);
    if (!mem64 || !mem32 || !owner || !own)
        return false;
    split_scan s;
    s.T = T;
    s.n = n;
    s.SA = SA;
    s.B = B;
    s.cnt = cnt;
    s.t0 = t0;
    s.typed = repeats <= typed_repeats_max;
    s.owner = owner.get();
    s.own = own.get();
    s.lists = mem64.get();
    s.extra = s.lists + lists;
    s.filled = s.extra + block;
    s.moved = s.filled + words;
    std::fill(s.late_stores, s.late_stores + max_forward_threads, uint64_t{0});
    std::fill(s.moved, s.moved + level0_k / 64, uint64_t{0});
    s.extra_at = mem32.get();
    s.pairs = s.extra_at + block;
    s.moved_list = s.pairs + 2 * level0_k;
    s.ends = s.moved_list + level0_k;
    bool ran = false;
    run_team(
        threads,
        [&](uint32_t team) {
            bool go = team >= std::max(2u, plan.split_team_min);
            if (go) {
                s.team = team;
                s.piece = piece;
                s.block = std::min(chunk * team, n);
                s.pieces = (s.block + piece - 1) / piece;
                s.blocks = static_cast<uint32_t>((uint64_t{n} + s.block - 1) / s.block);
                s.barrier.parties = team;
                s.barrier.spins = spins;
                std::fill(s.rows, s.rows + max_forward_threads, ~0u);
            }
            s.state.store(go ? 1 : 2, std::memory_order_release);
            if (!go)
                return;
            run_scans(s, 0);
#ifdef BWT16_PHASE_TIMES
            print_split_times(s);
#endif
            for (uint32_t k = 0; k < team; ++k)
                if (s.rows[k] != ~0u)
                    row = s.rows[k];
            ran = true;
            if (plan.team)
                *plan.team = team;
            if (plan.split_blocks)
                *plan.split_blocks = s.split_blocks;
            if (plan.walked_blocks)
                *plan.walked_blocks = s.walked_blocks;
            if (plan.late_stores) {
                *plan.late_stores = 0;
                for (uint32_t k = 0; k < team; ++k)
                    *plan.late_stores += s.late_stores[k];
            }
        },
        [&] {
            uint32_t k = s.ids.fetch_add(1);
            int state;
            while ((state = s.state.load(std::memory_order_acquire)) == 0)
                std::this_thread::yield();
            if (state == 1)
                run_scans(s, k);
        });
    return ran;
}

}  // namespace bwt16::detail
