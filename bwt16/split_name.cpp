// Stage 1's naming L-scan of level 0 with its random reads and stores
// spread over the threads, in blocks as the final scans' split form
// (split_scan.cpp): each block's slots are read by all threads at once,
// and its stores made by all threads at once, each thread the stores into
// buckets of its own, in the order of the slots that induce them; the
// stores bound past the next block are made while the next block is read.
//
// The names ride along. An entry's placement carries the boundary when its
// inducer's class differs from that of the bucket's last inducer, and a
// class is named by the slot of its first entry, so the class of a slot is
// the greatest boundary slot at or before it: the greatest of three, each
// known where it is needed.
// - The class of the slot where its piece starts: that of the block's
//   start, or the last boundary the reads of the block's earlier pieces
//   met. Known once the block's pieces are read.
// - The last boundary the read of its own piece met before it (or none):
//   each record carries it.
// - The last boundary among the slots the block fills itself, which were
//   empty when read: only the walk, which fills them, reads them, and it
//   keeps that boundary as it goes. A slot read before the walk never
//   needs it: between a slot the block fills and the next slot that was
//   not empty when read there is always a boundary that the reads met, as
//   that slot is the first entry of its bucket the scan placed (or the
//   sentinel's suffix), or its bucket's leftmost seed, each of which
//   carries one.
// Each bucket's owner keeps the bucket's last inducer's class beside its
// pointer, so that its stores mark the boundaries as the one-thread scan.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>
#ifdef BWT16_PHASE_TIMES
#include <cstdio>
#include <cstdlib>
#endif

#include "bwt16/induce.h"
#include "bwt16/level0.h"
#include "bwt16/name_bits.h"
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

// The slots a thread reads of each block by default: its record lists and
// their classes (36 bytes a slot) and its share of the walk's lists (16)
// take 832 KiB. (Text of 64 MiB on 4 threads: the scan took 4.3, 3.8, 3.2
// and 3.3 ns a symbol at 4, 8, 16 and 32 Ki slots.)
constexpr uint32_t default_chunk = 16 << 10;
// A thread's share of a block is read in this many pieces, each taken by
// whichever thread comes for one next (as the final scans').
constexpr uint32_t pieces_per_thread = 8, max_pieces_per_thread = 8;
// How far ahead a thread reading its piece fetches the piece's slots,
// which other threads' stores left in their caches.
constexpr uint32_t slot_ahead = 256;
// How far ahead a thread placing records hints the slot of a later one.
constexpr uint32_t store_ahead = 16;

// A record (split::record): the entry v with its before_s, for bucket a,
// from the slot at offset off of its piece. Its class goes in a list of
// its own, beside it.

// What the read of a piece left: its external records by owner and by how
// far they go (as split_scan.cpp's), the number of its internal ones, and
// the last boundary it met (0: none).
struct piece_lists {
    alignas(64) uint32_t at[2 * max_forward_threads + 1];
    uint32_t internal;
    uint32_t last;
};

struct name_split {
    const uint16_t* T;
    uint32_t n;
    uint32_t* SA;
    // Each bucket's pointer and last inducer's class side by side, current
    // for the buckets of the block being scanned.
    uint32_t* BX;
    // One past each bucket's last slot.
    uint32_t* ends;
    const uint32_t* cnt;
    uint32_t team = 1, piece = 1, pieces = 1, block = 1, blocks = 1;
    // 64-bit words of a piece's boundary bits.
    uint32_t words = 1;
    // The thread that places bucket c's external records.
    uint8_t* owner;
    // The owners' pointers and classes of their buckets, as BX's but each
    // owner's buckets side by side, so that owners share no line of them:
    // bucket c's at own + 2 * at[c]. An owner moves only its own.
    uint32_t* own;
    uint16_t* at;
    // Piece q's three lists (from lists + q * 3 * piece), as the final
    // scans': its records in slot order (external from the front, internal
    // from the back), then the external ones by owner of an even block and
    // of an odd one; classes holds each record's class at the same place.
    uint64_t* lists;
    uint32_t* classes;
    // Piece q's boundaries as read (bit p of bounds + q * words: the slot
    // at offset p of the piece).
    uint64_t* bounds;
    piece_lists meta[2][max_forward_threads * max_pieces_per_thread];
    std::atomic<uint32_t> next_piece[2];
    // The walk's external records in slot order, their offsets in the
    // block and their classes; the last boundary it filled (0: none); the
    // slots it filled (bit p: offset p); the buckets whose pointer it moved.
    uint64_t* extra;
    uint32_t* extra_at;
    uint32_t* extra_cls;
    uint32_t extra_m = 0, walk_last = 0;
    uint64_t* filled;
    uint64_t* moved;
    uint32_t* moved_list;
    uint64_t split_blocks = 0, walked_blocks = 0;
    team_barrier barrier;
    std::atomic<uint32_t> ids{1};
    // 0 until the caller's thread knows the team, then 1 to run, 2 to end.
    std::atomic<int> state{0};
};


span32 block_span(const name_split& s, uint32_t g)
{
    uint32_t lo = g * s.block;
    return {lo, std::min(s.n, lo + s.block)};
}

// Piece q of block b (empty at the block's far end).
span32 piece_span(const name_split& s, span32 b, uint32_t q)
{
    uint32_t lo = static_cast<uint32_t>(std::min<uint64_t>(b.lo + uint64_t{q} * s.piece, b.hi));
    return {lo, std::min(b.hi, lo + s.piece)};
}

uint32_t bucket_of(const name_split& s, uint32_t i) { return bucket_at(s.ends, i); }

// Bucket c's owner: each bucket in turn to the thread with the least of
// the buckets' sizes so far (owners_by_weight); then each owner's
// buckets side by side in own.
void cut_owners(name_split& s)
{
    owners_by_weight(s.owner, s.team, s.cnt);
    uint32_t next[max_forward_threads + 1] = {};
    for (uint32_t c = 0; c < level0_k; ++c)
        ++next[s.owner[c] + 1];
    for (uint32_t k = 0; k < s.team; ++k)
        next[k + 1] += next[k];
    for (uint32_t c = 0; c < level0_k; ++c)
        s.at[c] = static_cast<uint16_t>(next[s.owner[c]]++);
}

inline size_t list_at(const name_split& s, uint32_t q) { return size_t{q} * 3 * s.piece; }
inline size_t owner_at(const name_split& s, uint32_t q, uint32_t par)
{
    return list_at(s, q) + size_t{1 + par} * s.piece;
}

// The buckets whose records of block g are stored while block g + 1 is
// read: from the returned bucket up, none of whose slots lies in the next
// block or this one (none on the last block).
uint32_t far_bound(const name_split& s, uint32_t g)
{
    if (g + 1 >= s.blocks)
        return level0_k;
    return bucket_of(s, block_span(s, g + 1).hi - 1) + 1;
}

// Splits piece q's external records (the first m of its list in slot
// order) by owner and distance into its lists for parity par, with their
// classes; per[k] and per[team + k] count owner k's near and far ones.
void split_by_owner(name_split& s, uint32_t q, uint32_t par, uint32_t m, const uint32_t* per, uint32_t far)
{
    const uint64_t* raw = s.lists + list_at(s, q);
    const uint32_t* raw_cls = s.classes + list_at(s, q);
    uint64_t* part = s.lists + owner_at(s, q, par);
    uint32_t* part_cls = s.classes + owner_at(s, q, par);
    piece_lists& c = s.meta[par][q];
    uint32_t pos[2 * max_forward_threads];
    c.at[0] = 0;
    for (uint32_t k = 0; k < 2 * s.team; ++k) {
        pos[k] = c.at[k];
        c.at[k + 1] = c.at[k] + per[k];
    }
    for (uint32_t k = 0; k < m; ++k) {
        uint64_t r = raw[k];
        uint32_t a = rec_bucket(r);
        uint32_t to = pos[s.owner[a] + (a >= far ? s.team : 0)]++;
        part[to] = r;
        part_cls[to] = raw_cls[k];
    }
}

// Starts the read of T[j-1] for entry e where e induces here (no
// before_s), else of the four bytes before T, as the one-thread scan's
// hint does (suffix_sort.cpp, prefetch_inducing): without a branch, and
// formed as a plain number, as a hint never faults.
inline void prefetch_inducing(const uint16_t* T, uint32_t e)
{
    uint32_t all = ~static_cast<uint32_t>(static_cast<int32_t>(e) >> 31);
    __asm__("" : "+r"(all));
    uintptr_t at = reinterpret_cast<uintptr_t>(T) + 2 * uint64_t{e & name_pos_mask & all};
    __builtin_prefetch(reinterpret_cast<const void*>(at - 2));
}

// The entry that places suffix j-1 (j > 0, L-type, a = T[j-1]): the
// position and before_s where j-1 is 0 or the symbol before it smaller.
inline uint32_t l_entry(const uint16_t* T, uint32_t j, uint32_t a)
{
    return (j - 1) | static_cast<uint32_t>(j == 1 || T[j - 2] < a) << 31;
}

// The read of piece q of block b: for each slot, its boundary noted (the
// piece's bits, and the class the records after it carry), and where the
// entry induces (no before_s: the suffix before it is L-type), the record
// of the suffix before it. A record is internal where its bucket's
// pointer lies inside the block, so that it may land there; only the
// buckets up to the one at the block's end can have it there. Slots that
// the block fills itself still read empty (before_s, no boundary): the
// walk reads them. Reads of the text are started ahead within the block,
// also for the next piece's slots, which nothing writes meanwhile.
void read_piece(name_split& s, span32 b, uint32_t q, uint32_t par, uint32_t far)
{
    span32 c = piece_span(s, b, q);
    const uint16_t* T = s.T;
    const uint32_t* SA = s.SA;
    const uint32_t* BX = s.BX;
    uint64_t* raw = s.lists + list_at(s, q);
    uint32_t* raw_cls = s.classes + list_at(s, q);
    uint64_t* bits = s.bounds + size_t{q} * s.words;
    std::fill(bits, bits + s.words, uint64_t{0});
    uint32_t m = 0, inner = 0, per[2 * max_forward_threads] = {}, top = bucket_of(s, b.hi - 1), cls = 0;
    uint32_t ahead_end = b.hi > prefetch_distance ? b.hi - prefetch_distance : 0;
    // The reads the slots before c.lo + prefetch_distance need, which no
    // slot of the piece starts: a miss each at the piece's start.
    for (uint32_t i = c.lo; i < std::min(c.hi, c.lo + prefetch_distance); ++i)
        prefetch_inducing(T, SA[i]);
    for (uint32_t i = c.lo; i < c.hi; ++i) {
        if ((i & 15) == 0 && i + slot_ahead < b.hi)
            __builtin_prefetch(&SA[i + slot_ahead]);
        if (i < ahead_end)
            prefetch_inducing(T, SA[i + prefetch_distance]);
        uint32_t e = SA[i], off = i - c.lo;
        if (e & boundary) {
            cls = i;
            bits[off >> 6] |= uint64_t{1} << (off & 63);
        }
        if (e & before_s)
            continue;  // S before it, position 0, or empty
        uint32_t j = e & name_pos_mask;
        uint32_t a = T[j - 1];
        uint64_t r = record(l_entry(T, j, a), a, off);
        if (a <= top && BX[2 * a] < b.hi) {
            ++inner;
            raw[s.piece - inner] = r;
            raw_cls[s.piece - inner] = cls;
        } else {
            raw[m] = r;
            raw_cls[m++] = cls;
            ++per[s.owner[a] + (a >= far ? s.team : 0)];
        }
    }
    s.meta[par][q].internal = inner;
    s.meta[par][q].last = cls;
    split_by_owner(s, q, par, m, per, far);
}

// The walk over block b by one thread, in slot order: the internal records,
// merged with the slots the walk itself fills (read as it comes to them),
// are placed at once, moving their buckets' pointers and classes; the
// external records the filled slots give go onto the walk's list, in slot
// order, with their classes. starts[q] is the class where piece q starts.
struct walk_state {
    name_split& s;
    span32 b;
    const uint32_t* starts;
    uint32_t size, top;
    uint32_t touched = 0, xm = 0, cursor = 0;
    // The last boundary the walk filled (0: none); the readers' class of
    // piece rq up to its offset rscan (exclusive).
    uint32_t last = 0;
    uint32_t rq = ~0u, rscan = 0, rcls = 0;
};

// The class at offset p of the block by the readers' boundaries alone:
// the last the read of p's piece met at or before p, else the class where
// the piece starts. Called with p rising.
uint32_t reader_class(walk_state& w, uint32_t p)
{
    const name_split& s = w.s;
    uint32_t q = p / s.piece, local = p - q * s.piece;
    if (q != w.rq) {
        w.rq = q;
        w.rscan = 0;
        w.rcls = w.starts[q];
    }
    const uint64_t* bits = s.bounds + size_t{q} * s.words;
    while (w.rscan <= local) {
        uint32_t k = w.rscan >> 6, end = std::min(local, k * 64 + 63);
        uint64_t word = bits[k] & (~uint64_t{0} << (w.rscan & 63));
        if ((end & 63) != 63)
            word &= (uint64_t{2} << (end & 63)) - 1;
        if (word)
            w.rcls = w.b.lo + q * s.piece + k * 64 + static_cast<uint32_t>(63 - __builtin_clzll(word));
        w.rscan = end + 1;
    }
    return w.rcls;
}

// Whether records of bucket a are internal to the block (as the final
// scans' walk decides it).
bool walk_internal(const walk_state& w, uint32_t a)
{
    const name_split& s = w.s;
    if ((s.moved[a >> 6] >> (a & 63)) & 1)
        return true;
    return a <= w.top && s.BX[2 * a] < w.b.hi;
}

// Places entry v in bucket a, which the walk alone moves this block, from
// the slot at offset p, its inducer's class cls.
void walk_place(walk_state& w, uint32_t a, uint32_t v, uint32_t cls, [[maybe_unused]] uint32_t p)
{
    name_split& s = w.s;
    if (!((s.moved[a >> 6] >> (a & 63)) & 1)) {
        s.moved[a >> 6] |= uint64_t{1} << (a & 63);
        s.moved_list[w.touched++] = a;
    }
    uint32_t* bx = s.BX + 2 * size_t{a};
    uint32_t differs = bx[1] != cls;
    bx[1] = cls;
    uint32_t slot = bx[0]++;
    uint32_t* mine = s.own + 2 * size_t{s.at[a]};
    mine[0] = slot + 1;
    mine[1] = cls;
    s.SA[slot] = v | differs << 30;
    if (slot < w.b.hi) {
        uint32_t at = slot - w.b.lo;
        BWT16_ASSERT(at > p);
        s.filled[at >> 6] |= uint64_t{1} << (at & 63);
    }
}

// The slot at offset p, which the walk filled: its boundary kept, and
// where it induces, its record placed or listed.
void walk_read(walk_state& w, uint32_t p)
{
    name_split& s = w.s;
    const uint16_t* T = s.T;
    uint32_t i = w.b.lo + p;
    if (p + prefetch_distance < w.size)
        prefetch_inducing(T, s.SA[i + prefetch_distance]);
    uint32_t e = s.SA[i];
    w.last = e & boundary ? i : w.last;
    if (e & before_s)
        return;
    uint32_t cls = std::max(reader_class(w, p), w.last);
    uint32_t j = e & name_pos_mask;
    uint32_t a = T[j - 1];
    uint32_t v = l_entry(T, j, a);
    if (walk_internal(w, a)) {
        walk_place(w, a, v, cls, p);
    } else {
        s.extra[w.xm] = record(v, a, 0);
        s.extra_at[w.xm] = p;
        s.extra_cls[w.xm++] = cls;
    }
}

// Reads the filled slots at offsets [cursor, upto), in order.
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
        walk_read(w, p);
    }
    w.cursor = std::max(w.cursor, upto);
}

void walk(name_split& s, span32 b, uint32_t par, const uint32_t* starts)
{
    uint32_t size = b.hi - b.lo, words = (size + 63) / 64;
    std::memset(s.filled, 0, size_t{words} * 8);
    walk_state w{s, b, starts, size, bucket_of(s, b.hi - 1)};
    for (uint32_t q = 0; q < s.pieces; ++q) {
        const uint64_t* raw = s.lists + list_at(s, q);
        uint32_t base = q * s.piece;
        for (uint32_t k = 0; k < s.meta[par][q].internal; ++k) {
            uint64_t r = raw[s.piece - 1 - k];
            uint32_t p = base + rec_off(r);
            walk_drain(w, p);
            w.cursor = p + 1;
            walk_place(w, rec_bucket(r), rec_entry(r), std::max(reader_class(w, p), w.last), p);
        }
    }
    walk_drain(w, size);
    for (uint32_t k = 0; k < w.touched; ++k)
        s.moved[s.moved_list[k] >> 6] = 0;
    s.extra_m = w.xm;
    s.walk_last = w.last;
}

// Stores entry v (record r) at its owner's pointer of its bucket (P, at as
// name_split's own and at), its inducer's class cls, as level0_place does.
inline void store_record(uint32_t* SA, uint32_t* P, const uint16_t* at, uint64_t r, uint32_t cls)
{
    uint32_t* bx = P + 2 * size_t{at[rec_bucket(r)]};
    uint32_t differs = bx[1] != cls;
    bx[1] = cls;
    SA[bx[0]++] = rec_entry(r) | differs << 30;
}

// Thread k's stores of a block's external records for its buckets, near
// (away false: before the next block is read) or far (away true: while it
// is read), as far parts them: the pieces' lists by owner of parity par, in
// slot order, merged with the walk's list where the block was walked. Each
// record's class is the greater of the one it carries and its piece's
// start class (starts). Returns the number of stores.
uint64_t place_owned(name_split& s, uint32_t k, uint32_t par, uint32_t far, bool away, bool walked,
                     const uint32_t* starts)
{
    uint32_t* SA = s.SA;
    uint32_t* P = s.own;
    const uint16_t* at = s.at;
    uint32_t xm = walked ? s.extra_m : 0, x = 0;
    uint32_t list = k + (away ? s.team : 0);
    uint64_t stores = 0;
    auto extras_before = [&](uint32_t p) {
        for (; x < xm && s.extra_at[x] < p; ++x) {
            uint64_t r = s.extra[x];
            uint32_t a = rec_bucket(r);
            if (s.owner[a] == k && (a >= far) == away) {
                store_record(SA, P, at, r, s.extra_cls[x]);
                ++stores;
            }
        }
    };
    for (uint32_t q = 0; q < s.pieces; ++q) {
        const uint64_t* part = s.lists + owner_at(s, q, par);
        const uint32_t* part_cls = s.classes + owner_at(s, q, par);
        uint32_t from = s.meta[par][q].at[list], to = s.meta[par][q].at[list + 1], base = q * s.piece;
        uint32_t start = starts[q];
        stores += to - from;
        for (uint32_t i = from; i < std::min(to, from + store_ahead); ++i)
            __builtin_prefetch(&SA[P[2 * at[rec_bucket(part[i])]]], 1);
        for (uint32_t i = from; i < to; ++i) {
            if (i + store_ahead < to)
                __builtin_prefetch(&SA[P[2 * at[rec_bucket(part[i + store_ahead])]]], 1);
            uint64_t r = part[i];
            uint32_t p = base + rec_off(r);
            if (xm)
                extras_before(p);
            store_record(SA, P, at, r, std::max(part_cls[i], start));
        }
    }
    extras_before(~0u);
    return stores;
}

// Thread k's own pointers and classes of buckets lo..hi made the shared
// ones.
void share_pointers(name_split& s, uint32_t k, uint32_t lo, uint32_t hi)
{
    for (uint32_t a = lo; a <= hi; ++a)
        if (s.owner[a] == k) {
            const uint32_t* mine = s.own + 2 * size_t{s.at[a]};
            s.BX[2 * a] = mine[0];
            s.BX[2 * a + 1] = mine[1];
        }
}

#ifdef BWT16_PHASE_TIMES
// Profiling: each thread's time in each step and waiting after it
// (BWT16_SPLIT_PARTS in the environment prints them after the scan).
struct name_times {
    double t[7];
};
name_times name_t[max_forward_threads];
#define NAME_TICK(slot)                           \
    do {                                          \
        double now_ = phase_clock();              \
        name_t[k].t[slot] += now_ - tick;         \
        tick = now_;                              \
    } while (0)

void print_name_times(const name_split& s)
{
    if (!std::getenv("BWT16_SPLIT_PARTS"))
        return;
    static const char* names[7] = {"read", "wait", "walk", "wait", "place", "wait", "far"};
    for (uint32_t k = 0; k < s.team; ++k) {
        std::fprintf(stderr, "split L1 thread %u:", k);
        for (int p = 0; p < 7; ++p)
            std::fprintf(stderr, " %s %.2f", names[p], name_t[k].t[p] * 1e9 / s.n);
        std::fprintf(stderr, " ns/sym\n");
        name_t[k] = name_times{};
    }
    std::fprintf(stderr, "split L1: blocks %llu walked %llu\n", static_cast<unsigned long long>(s.split_blocks),
                 static_cast<unsigned long long>(s.walked_blocks));
}
#else
#define NAME_TICK(slot) ((void)0)
#endif

// The scan on thread k: block by block, all threads read (a piece at a
// time, as they come), one walks where some record is internal, all place.
// Each thread keeps the pieces' start classes of the last two blocks.
void scan_blocks(name_split& s, uint32_t k)
{
    uint32_t starts[2][max_forward_threads * max_pieces_per_thread + 1];
    [[maybe_unused]] double tick = BWT16_PHASE_START();
    uint32_t cls = 0, far_before = 0;
    bool walked_before = false;
    for (uint32_t g = 0; g < s.blocks; ++g) {
        span32 b = block_span(s, g);
        uint32_t par = g & 1, far = far_bound(s, g);
        if (g > 0)
            place_owned(s, k, par ^ 1, far_before, true, walked_before, starts[par ^ 1]);
        NAME_TICK(6);
        for (uint32_t q; (q = s.next_piece[par].fetch_add(1, std::memory_order_relaxed)) < s.pieces;)
            read_piece(s, b, q, par, far);
        NAME_TICK(0);
        arrive_and_wait(s.barrier);
        NAME_TICK(1);
        if (k == 0)
            s.next_piece[(g + 1) & 1].store(0, std::memory_order_relaxed);
        bool any = false;
        starts[par][0] = cls;
        for (uint32_t q = 0; q < s.pieces; ++q) {
            any |= s.meta[par][q].internal != 0;
            starts[par][q + 1] = std::max(starts[par][q], s.meta[par][q].last);
        }
        if (any) {
            if (k == 0) {
                walk(s, b, par, starts[par]);
                ++s.walked_blocks;
            }
            NAME_TICK(2);
            arrive_and_wait(s.barrier);
            NAME_TICK(3);
        }
        cls = std::max(starts[par][s.pieces], any ? s.walk_last : 0);
        place_owned(s, k, par, far, false, any, starts[par]);
        if (g + 1 < s.blocks) {
            span32 next = block_span(s, g + 1);
            share_pointers(s, k, bucket_of(s, next.lo), bucket_of(s, next.hi - 1));
        }
        NAME_TICK(4);
        arrive_and_wait(s.barrier);
        NAME_TICK(5);
        far_before = far;
        walked_before = any;
    }
    share_pointers(s, k, 0, level0_k - 1);
    arrive_and_wait(s.barrier);
    if (k == 0)
        s.split_blocks += s.blocks;
}

// The scan on thread k; thread 0 sets it up (as level0_name_l starts:
// the bucket heads, and n-1 first in its bucket, alone in its class).
void run_scan(name_split& s, uint32_t k)
{
    if (k == 0) {
        BWT16_COUNT(sorter, uint64_t{s.n} + level0_k);
        set_pairs<false>(level0_k, s.cnt, s.BX);
        const uint16_t* T = s.T;
        uint32_t n = s.n;
        s.SA[s.BX[2 * T[n - 1]]++] = (n - 1) | boundary | (T[n - 2] < T[n - 1] ? before_s : 0);
        uint32_t sum = 0;
        for (uint32_t c = 0; c < level0_k; ++c)
            s.ends[c] = sum += s.cnt[c];
        cut_owners(s);
        for (uint32_t c = 0; c < level0_k; ++c) {
            s.own[2 * s.at[c]] = s.BX[2 * c];
            s.own[2 * s.at[c] + 1] = s.BX[2 * c + 1];
        }
        s.next_piece[0].store(0, std::memory_order_relaxed);
    }
    arrive_and_wait(s.barrier);
    scan_blocks(s, k);
}

// Whether the split scan pays on T for threads (see split_name_l).
bool split_pays(const uint16_t* T, uint32_t n, const uint32_t* cnt, uint32_t threads, const forward_plan& plan)
{
#ifdef BWT16_PHASE_TIMES
    if (std::getenv("BWT16_SPLIT_ANY"))
        return true;  // profiling the worst cases
#endif
    // As for the final scans (split_column_scans): where runs are many the
    // walk makes most of the stores; where none repeats the one-thread
    // scan's reads ahead serve it better.
    uint32_t repeats = repeat_share(T, n);
    if (repeats > plan.split_repeats_max || repeats < plan.split_repeats_min)
        return false;
    // A bucket of more than a thread's share of the slots gives its owner
    // more stores than the others have reads: the one-thread scan was the
    // faster there (every other symbol one high one, with a doubled pair in
    // 64: 2.6 and 2.7 against 2.8 and 3.0 ns a symbol on 4 threads).
    uint32_t most = *std::max_element(cnt, cnt + level0_k);
    return plan.name_split_any_buckets || uint64_t{most} * threads <= n;
}

// The slots a thread reads of a block, the pieces of its share, and the
// barrier's spins, under plan (and, profiling, the environment).
struct name_shape {
    uint32_t chunk, per, spins;
};

name_shape shape_for(const forward_plan& plan, uint32_t threads)
{
    name_shape h{plan.name_block != 0 ? (plan.name_block + threads - 1) / threads : default_chunk,
                 pieces_per_thread, barrier_spins};
#ifdef BWT16_PHASE_TIMES
    if (const char* e = std::getenv("BWT16_NAME_CHUNK"))
        h.chunk = static_cast<uint32_t>(std::atoi(e));
    if (const char* e = std::getenv("BWT16_NAME_PIECES"))
        h.per = std::clamp<uint32_t>(static_cast<uint32_t>(std::atoi(e)), 1, max_pieces_per_thread);
    if (const char* e = std::getenv("BWT16_SPLIT_SPIN"))
        h.spins = static_cast<uint32_t>(std::atoi(e));
#endif
    h.chunk = std::clamp<uint32_t>(h.chunk, 1, 65536);
    return h;
}

// The scan's memory for blocks of `block` slots in pieces of `piece`.
struct name_memory {
    table<uint64_t> mem64;
    table<uint32_t> mem32;
    table<uint8_t> owner;
    table<uint32_t> own;
    table<uint16_t> at;
};

// Allocates m and lays s's lists and tables out in it; false where any
// allocation is refused.
bool lay_out(name_split& s, name_memory& m, uint32_t block, uint32_t piece)
{
    uint32_t most_pieces = (block + piece - 1) / piece, words = (piece + 63) / 64;
    size_t lists = size_t{3} * piece * most_pieces;
    m.mem64 = alloc_table<uint64_t>(lists + size_t{words} * most_pieces + block + (block + 63) / 64 + level0_k / 64);
    m.mem32 = alloc_table<uint32_t>(lists + size_t{2} * block + 2 * level0_k);
    m.owner = alloc_table<uint8_t>(level0_k);
    m.own = alloc_table<uint32_t>(size_t{2} * level0_k);
    m.at = alloc_table<uint16_t>(level0_k);
    if (!m.mem64 || !m.mem32 || !m.owner || !m.own || !m.at)
        return false;
    s.owner = m.owner.get();
    s.own = m.own.get();
    s.at = m.at.get();
    s.words = words;
    s.lists = m.mem64.get();
    s.bounds = s.lists + lists;
    s.extra = s.bounds + size_t{words} * most_pieces;
    s.filled = s.extra + block;
    s.moved = s.filled + (block + 63) / 64;
    std::fill(s.moved, s.moved + level0_k / 64, uint64_t{0});
    s.classes = m.mem32.get();
    s.extra_at = s.classes + lists;
    s.extra_cls = s.extra_at + block;
    s.moved_list = s.extra_cls + block;
    s.ends = s.moved_list + level0_k;
    return true;
}

}  // namespace

bool split_name_l(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt, uint32_t* BX,
                  const forward_plan& plan)
{
    BWT16_ASSERT(n >= 2);
    uint32_t threads = std::min(plan.threads, max_forward_threads);
    uint32_t least = std::max(2u, plan.name_split_team_min);
    if (threads < least || !split_pays(T, n, cnt, threads, plan))
        return false;
    name_shape h = shape_for(plan, threads);
    uint32_t chunk = h.chunk, piece = (h.chunk + h.per - 1) / h.per, spins = h.spins;
    name_split s;
    name_memory memory;
    if (!lay_out(s, memory, chunk * threads, piece))
        return false;
    s.T = T;
    s.n = n;
    s.SA = SA;
    s.BX = BX;
    s.cnt = cnt;
    bool ran = false;
    run_team(
        threads,
        [&](uint32_t team) {
            bool go = team >= least;
            if (go) {
                s.team = team;
                s.piece = piece;
                s.block = std::min(chunk * team, n);
                s.pieces = (s.block + piece - 1) / piece;
                s.blocks = static_cast<uint32_t>((uint64_t{n} + s.block - 1) / s.block);
                s.barrier.parties = team;
                s.barrier.spins = spins;
            }
            s.state.store(go ? 1 : 2, std::memory_order_release);
            if (!go)
                return;
            run_scan(s, 0);
#ifdef BWT16_PHASE_TIMES
            print_name_times(s);
#endif
            ran = true;
            if (plan.name_split_blocks)
                *plan.name_split_blocks = s.split_blocks;
        },
        [&] {
            uint32_t k = s.ids.fetch_add(1);
            int state;
            while ((state = s.state.load(std::memory_order_acquire)) == 0)
                std::this_thread::yield();
            if (state == 1)
                run_scan(s, k);
        });
    return ran;
}

}  // namespace bwt16::detail
