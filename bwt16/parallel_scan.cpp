#include "bwt16/parallel_scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <type_traits>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#ifdef BWT16_PHASE_TIMES
#include <cstdio>
#include <cstdlib>
#endif

#include "bwt16/induce.h"
#include "bwt16/level0.h"
#include "bwt16/phase_times.h"
#include "bwt16/workers.h"
#include "symbolfile/check.h"
#include "symbolfile/tables.h"
#include "symbolfile/work_count.h"

namespace bwt16::detail {
namespace {

using namespace induce;

// How far ahead the scans fetch their look-aheads and slots: other
// threads wrote them, so they come from other cores' caches.
constexpr uint32_t stream_distance = 256;
// Slots a thread claims at a time while reading ahead.
constexpr uint32_t chunk_slots = 4096;
constexpr uint32_t bucket_distance = 32;

// A slot's look-ahead, 8 bytes: the entry e it was read from (bits 0-31),
// the symbol a = T[e-1] (bits 32-47; T[n-1] for e = 0) and how a compares
// with b = T[e] (bits 48-49). It is a function of e alone, so the scan may
// use it whenever the slot still holds e. An empty slot, or one whose
// entry is not a position, gets none: its low half is `empty`.
enum : uint32_t { a_less = 0, a_equal = 1, a_greater = 2, a_none = 3 };
constexpr uint64_t no_look = ~uint64_t{0};

inline uint64_t look(const uint16_t* T, uint32_t n, uint32_t e)
{
    if (e >= n)
        return no_look;
    if (e == 0)
        return uint64_t{T[n - 1]} << 32 | uint64_t{a_none} << 48;
    uint16_t a = T[e - 1], b = T[e];
    uint64_t kind = a < b ? a_less : a == b ? a_equal : a_greater;
    return e | uint64_t{a} << 32 | kind << 48;
}

inline uint16_t look_symbol(uint64_t p) { return static_cast<uint16_t>(p >> 32); }
inline uint32_t look_kind(uint64_t p) { return static_cast<uint32_t>(p >> 48) & 3; }

// Slots are read by the threads reading ahead while the scan may be
// writing the same ones: those accesses are atomic (plain moves here).
inline uint32_t load_slot(uint32_t* SA, uint32_t i)
{
    return std::atomic_ref<uint32_t>(SA[i]).load(std::memory_order_relaxed);
}
inline void store_slot(uint32_t* SA, uint32_t i, uint32_t v)
{
    std::atomic_ref<uint32_t>(SA[i]).store(v, std::memory_order_relaxed);
}

// Whether the machine can fetch a line ahead for writing (PREFETCHW),
// taking it from the other cores' caches at once.
bool has_prefetchw()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c & (1u << 8)) != 0;
#else
    return false;
#endif
}

// Fetches the line at p ahead for writing: with w, by PREFETCHW (the
// compiler's write prefetch is a read prefetch on a build for any x86-64),
// so that the scan's stores find the line its own; else as for reading.
template <bool w>
inline void prefetch_to_write(const void* p)
{
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (w) {
        asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
        return;
    }
#endif
    __builtin_prefetch(p, 1);
}

// The two scans as one sequence of blocks, the L-scan's left to right, then
// the S-scan's right to left, each cut into chunks. Chunks are claimed in
// order, only below `released`: a block's chunks are released when the
// block before it is being scanned and the stores listed before that are
// made, so that at most the block being scanned and the next one have
// look-aheads, in block_ahead's areas.
//
// Every block is scanned in order by the caller's thread, which alone
// moves the bucket pointers, as the one-thread scan does, so every entry
// gets the one-thread scan's slot. The stores that land inside the block
// or the next one are made then (they may be read later in the block, or
// in the next one, which starts as soon as this one ends). A store that
// lands further on is not read before the block after next: the scan
// defers it, listing the slot and the entry where the block's own
// consumed look-aheads were. While the next block is scanned, the team
// makes the listed stores, each thread the stores of the parts of the list
// it claims; as every slot is another, their order does not matter.
struct scan_team {
    const uint16_t* T;
    uint32_t n;
    uint32_t* SA;
    uint32_t* B;
    uint64_t* ahead;
    uint32_t block, chunk, chunks_per_block, blocks, total;
    // Suffix t0 and the slot it was placed at.
    uint32_t t0, row;
    // The way each block of the two in flight goes and whether it is read
    // ahead, the time the timed probes of the latest period took each way
    // and their slots, and the entries of the latest block read ahead whose
    // look-ahead the scan took or whose store the team made (see way_for);
    // with cycle, the ways in a fixed turn.
    uint32_t way_of[2];
    bool ahead_on[2];
    double took[3], took_slots[3];
    uint32_t shared = 0;
    // The alone blocks: T's symbol counts and each bucket's seeds, and the bucket the latest slot
    // they read lies in, with its first slot (in the L-scan from the left
    // end: bucket 0, starting 0; in the S-scan from the right end: the last
    // bucket, starting n).
    const uint32_t* cnt = nullptr;
    const uint32_t* seeds = nullptr;
    uint32_t bucket = level0_k, bucket_start = 0;
    bool cycle = false, prefetchw = false;
    uint64_t alone_blocks = 0;
    // The deferred stores being made: block flush_g's flush_m of them, in
    // `parts` equal parts of the list; `flushes` counts the lists handed to
    // the team.
    uint32_t flush_g = 0, flush_m = 0, parts = 1, flushes = 0;
    // What the thread that makes a list's last part releases (the next
    // block's chunks), and whether that block is read ahead (the team to be
    // woken); whether the latest list's stores may be outstanding.
    uint32_t release_after = 0;
    bool release_wakes = false, list_live = false;
    uint64_t team_stores = 0, near_stores = 0;
    // Each counter on a cache line of its own, away from the fields above
    // that the scan reads: the threads claiming chunks write them all along.
    alignas(64) std::atomic<uint32_t> next{0};
    alignas(64) std::atomic<uint32_t> released{0};
    alignas(64) std::atomic<uint32_t> done{0};
    // The list's number (high half) and its next unclaimed part (low half;
    // none of list 0).
    alignas(64) std::atomic<uint64_t> ticket{0xffffffffu};
    alignas(64) std::atomic<uint32_t> parts_done{0};
    // Raised whenever there is new work for the threads, or none will come.
    alignas(64) std::atomic<uint32_t> epoch{0};
    std::atomic<uint32_t> sleepers{0};
    std::atomic<bool> finished{false};
    std::mutex lock;
    std::condition_variable wake;
};

// Block g of the sequence (g < 2 blocks) covers SA[lo..hi).
struct span32 {
    uint32_t lo, hi;
};
span32 block_span(const scan_team& s, uint32_t g)
{
    if (g < s.blocks) {
        uint32_t lo = g * s.block;
        return {lo, std::min(s.n, lo + s.block)};
    }
    uint32_t hi = s.n - (g - s.blocks) * s.block;
    return {hi > s.block ? hi - s.block : 0, hi};
}

// Three blocks' look-aheads: the block being scanned, the next one being
// read ahead, and the one before, whose deferred stores the team is making
// (listed over its look-aheads).
uint64_t* block_ahead(const scan_team& s, uint32_t g) { return s.ahead + size_t{g % 3} * s.block; }

// Reads ahead chunk c: the look-ahead of each of its slots.
void read_ahead(scan_team& s, uint32_t c)
{
    uint32_t g = c / s.chunks_per_block, q = c % s.chunks_per_block;
    if (!s.ahead_on[g % 2])
        return;
    span32 b = block_span(s, g);
    uint32_t lo = std::min(b.hi, b.lo + q * s.chunk), hi = std::min(b.hi, lo + s.chunk);
    uint64_t* ahead = block_ahead(s, g) - b.lo;
    for (uint32_t i = lo; i < hi; ++i) {
        if (i + prefetch_distance < hi)
            prefetch_preceding(s.T, s.n, load_slot(s.SA, i + prefetch_distance));
        ahead[i] = look(s.T, s.n, load_slot(s.SA, i));
    }
}

// Claims and reads ahead released chunks below `until` until none is
// left; returns false when none is claimable now.
bool claim_chunks(scan_team& s, uint32_t until)
{
    bool any = false;
    for (;;) {
        uint32_t c = s.next.load(std::memory_order_relaxed);
        uint32_t limit = std::min(until, s.released.load(std::memory_order_acquire));
        if (c >= limit)
            return any;
        if (!s.next.compare_exchange_weak(c, c + 1, std::memory_order_relaxed))
            continue;
        read_ahead(s, c);
        s.done.fetch_add(1, std::memory_order_release);
        any = true;
    }
}

// Tells the threads there is new work: the sleeper count tells whether to
// wake anyone (it is raised before the check under the lock in
// wait_epoch, and read after the epoch is raised).
void bump(scan_team& s)
{
    s.epoch.fetch_add(1);
    if (s.sleepers.load() != 0) {
        { std::lock_guard<std::mutex> hold(s.lock); }
        s.wake.notify_all();
    }
}

// How far ahead a deferred store fetches its slot.
constexpr uint32_t store_ahead = 16;

// Makes the deferred stores k_lo..k_hi-1 of block flush_g's list (each a
// slot, above, and its entry). Every slot is another, and none lies in the
// block being scanned or read ahead, so the order is free.
void store_part(scan_team& s, uint32_t k_lo, uint32_t k_hi)
{
    uint32_t g = s.flush_g;
    uint32_t* SA = s.SA;
    bool left = g < s.blocks;
    span32 b = block_span(s, g);
    const uint64_t* list = block_ahead(s, g) + (left ? 0 : b.hi - b.lo - 1);
    ptrdiff_t step = left ? 1 : -1;
    for (uint32_t k = k_lo; k < k_hi; ++k) {
        if (k + store_ahead < k_hi)
            __builtin_prefetch(&SA[list[step * static_cast<ptrdiff_t>(k + store_ahead)] >> 32], 1);
        uint64_t p = list[step * static_cast<ptrdiff_t>(k)];
        store_slot(SA, static_cast<uint32_t>(p >> 32), static_cast<uint32_t>(p));
    }
}

// Claims and makes the parts of list number `list` until none is left. The
// thread that makes the last part releases the chunks that were waiting
// for the list (see publish_list).
void claim_parts(scan_team& s, uint32_t list)
{
    for (;;) {
        uint64_t t = s.ticket.load(std::memory_order_acquire);
        uint32_t part = static_cast<uint32_t>(t);
        if (t >> 32 != list || part >= s.parts)
            return;
        if (!s.ticket.compare_exchange_weak(t, t + 1, std::memory_order_acquire, std::memory_order_relaxed))
            continue;
        uint64_t m = s.flush_m;
        store_part(s, static_cast<uint32_t>(m * part / s.parts), static_cast<uint32_t>(m * (part + 1) / s.parts));
        // Read before the part is counted: once all are, the caller may
        // hand out the next list. The release only raises `released` (this
        // thread may come to it after the caller has raised it further).
        uint32_t after = s.release_after;
        bool wake = s.release_wakes;
        if (s.parts_done.fetch_add(1, std::memory_order_acq_rel) + 1 == s.parts) {
            uint32_t r = s.released.load(std::memory_order_relaxed);
            while (r < after && !s.released.compare_exchange_weak(r, after, std::memory_order_release))
                ;
            if (wake)
                bump(s);
        }
    }
}

// Waits until the epoch has moved past e: spinning a little, then asleep,
// for the wait may be a block's scan, and a spinning core would take from
// the scan's where cores share a physical one. (Not the atomic's own wait:
// its shared table would be a name the library exports.)
void wait_epoch(scan_team& s, uint32_t e)
{
    wait_for_change(s.epoch, e, 1024, s.sleepers, s.lock, s.wake);
}

// A thread of the team: it reads ahead released chunks and makes the
// deferred stores of the parts it claims, until the scans are over.
void work_ahead(scan_team& s)
{
    uint32_t seen = 0;
    for (;;) {
        uint32_t e = s.epoch.load();
        if (s.finished.load(std::memory_order_acquire))
            return;
        bool any = claim_chunks(s, s.total);
        uint32_t list = static_cast<uint32_t>(s.ticket.load(std::memory_order_acquire) >> 32);
        if (list != seen) {
            seen = list;
            claim_parts(s, list);
            any = true;
        }
        if (!any)
            wait_epoch(s, e);
    }
}

// A block goes one of three ways: the caller's thread alone, making every
// store itself as the one-thread scan does (the other threads asleep); the
// team making the deferred stores; the team also reading ahead. Reading
// ahead pays where the scan's reads of T miss the caches; where they hit
// (text that repeats) the look-aheads only bring the block's lines from
// other cores' caches. Where the scan itself places nearly every entry of
// the next block after it was read ahead, and defers almost no store
// (runs), the team has nothing to share and the caller alone is fastest.
// Where the reads hit the caches and the scan has little to do (the
// S-scan of a run), the caller alone is fastest too.
// In every probe_period blocks of a scan, the first probe_order are
// probes: alone, then read ahead twice, three times over. The alone ones
// and the first of each pair read ahead are timed, the latter up to the
// next block's start, so that it bears its wait for the next block's
// look-aheads and for its own deferred stores, as every such block does;
// side by side, the two ways meet like blocks, and three samples each
// outweigh one odd block. Where the first two found the team slower by a
// quarter, or with little to take over, the rest go alone: a probe on the
// team costs as much as it loses. The ahead probes also count the entries whose
// look-ahead the scan took or whose store it deferred. The other blocks
// go alone where that count is below an eighth of the block, or unless
// the team was the faster by a tenth; else on the team with read-ahead.
// (Alone is the one-thread scan, so where the ways are close it is the
// safe one.) The team without read-ahead is not chosen: the team reads
// ahead while the caller's thread scans, so the read-ahead costs the scan
// only its look-aheads' lines, and on text that repeats it still halves
// the scan's time a slot. Only the time changes: the output is the same
// every way.
enum : uint32_t { way_alone = 0, way_team = 1, way_ahead = 2 };
constexpr uint32_t probe_period = 64;
constexpr uint32_t probe_order = 9;
constexpr uint32_t probe_way[probe_order] = {way_alone, way_ahead, way_ahead, way_alone, way_ahead,
                                             way_ahead, way_alone, way_ahead, way_ahead};
constexpr bool probe_timed[probe_order] = {true, true, false, true, true, false, true, true, false};
constexpr double team_margin = 0.9;
// The probes every period takes, and how much slower than alone the team
// may be after them for the rest to go on.
constexpr uint32_t probe_first = 3;
constexpr double team_loss = 1.25;
// Tests: a turn of the three ways that passes from each to each.
constexpr uint32_t cycle_turn[9] = {0, 0, 1, 0, 2, 1, 1, 2, 2};

uint32_t block_phase(const scan_team& s, uint32_t g) { return (g < s.blocks ? g : g - s.blocks) % probe_period; }

// Whether the probes so far found the team the faster by a tenth; with
// clearly, whether they found it slower by far, or with little to take
// over, so that the rest of the probes go alone.
bool team_pays(const scan_team& s, bool clearly)
{
    const double* t = s.took;
    const double* k = s.took_slots;
    if (k[way_ahead] == 0 || k[way_alone] == 0)
        return true;
    if (uint64_t{s.shared} * 8 < s.block)
        return false;
    if (clearly)
        return t[way_ahead] * k[way_alone] < t[way_alone] * k[way_ahead] * team_loss;
    return t[way_ahead] * k[way_alone] < t[way_alone] * k[way_ahead] * team_margin;
}

// The way of block g.
uint32_t way_for(const scan_team& s, uint32_t g)
{
    if (s.cycle)
        return cycle_turn[g % 9];
    uint32_t phase = block_phase(s, g);
    if (phase < probe_first)
        return probe_way[phase];
    if (phase < probe_order)
        return team_pays(s, true) ? probe_way[phase] : way_alone;
    return team_pays(s, false) ? way_ahead : way_alone;
}

// Notes the time block g took, where it was a timed probe that went its
// probe's way; the first probe of a period starts the sums afresh.
void note_time(scan_team& s, uint32_t g, double seconds)
{
    uint32_t phase = block_phase(s, g), way = s.way_of[g % 2];
    if (s.cycle || phase >= probe_order || !probe_timed[phase] || way != probe_way[phase])
        return;
    if (phase == 0)
        s.took[0] = s.took[1] = s.took[2] = s.took_slots[0] = s.took_slots[1] = s.took_slots[2] = 0;
    span32 b = block_span(s, g);
    s.took[way] += seconds;
    s.took_slots[way] += b.hi - b.lo;
}

// Chooses the way of block g, to be read ahead (or not) once released.
void choose_way(scan_team& s, uint32_t g)
{
    s.way_of[g % 2] = way_for(s, g);
    s.ahead_on[g % 2] = s.way_of[g % 2] == way_ahead;
}

// Hands block list_g's m deferred stores to the team, and after them the
// chunks below `until` (the next block's, whose way is chosen) to be read
// ahead: a store may land in that block, and its look-ahead is then read
// with the block's others. With no store the chunks go at once.
void publish_list(scan_team& s, uint32_t list_g, uint32_t m, uint32_t until, bool wakes)
{
    s.team_stores += m;
    if (m == 0) {
        s.list_live = false;
        s.released.store(until, std::memory_order_release);
        if (wakes)
            bump(s);
        return;
    }
    s.flush_g = list_g;
    s.flush_m = m;
    s.release_after = until;
    s.release_wakes = wakes;
    s.list_live = true;
    s.parts_done.store(0, std::memory_order_relaxed);
    s.ticket.store(uint64_t{++s.flushes} << 32, std::memory_order_release);
    bump(s);
}

// Waits until block g's look-aheads are all in and the latest list's
// stores are made, making stores and reading ahead itself while work is
// left to claim.
void finish_block(scan_team& s, uint32_t g)
{
    uint32_t until = (g + 1) * s.chunks_per_block;
    for (;;) {
        bool stored = !s.list_live || s.parts_done.load(std::memory_order_acquire) >= s.parts;
        if (stored && s.done.load(std::memory_order_acquire) >= until)
            return;
        if (!stored)
            claim_parts(s, s.flushes);
        claim_chunks(s, until);
        spin_pause();
    }
}

// The L-type scan over block SA[b.lo..b.hi), as level0_column_l's loop.
// The stores that land in the block, or in the next one (being read
// ahead: its reader sees the slot empty or the entry, and either way the
// look-ahead is right for what it saw), are made at once; those further
// on are deferred (listed upwards from the block's first look-ahead), for
// the team to make while the next block is scanned. Returns how many it
// deferred, in hits how many entries' look-aheads it took and in near how
// many stores landed in the next block.
// Without look-aheads (on false) it fetches the symbols ahead itself, as
// the one-thread scan does. With them it fetches, a little ahead, the
// bucket pointer the look-ahead names and the symbol of an entry that has
// none; with w, the look-aheads, which the list overwrites, are fetched
// for writing (the machine has PREFETCHW). (Out of line, with its state in locals: the stores into SA could
// alias anything the compiler sees through a pointer or a reference.)
template <bool on, bool w>
[[gnu::noinline]] uint32_t scan_l(scan_team& s, uint32_t g, uint32_t& hits, uint32_t& near)
{
    span32 b = block_span(s, g);
    uint64_t* list = block_ahead(s, g);
    const uint64_t* ahead = list - b.lo;
    const uint16_t* T = s.T;
    uint32_t* SA = s.SA;
    uint32_t* B = s.B;
    uint32_t n = s.n, t0 = s.t0, row = s.row, m = 0, taken = 0, close = 0;
    uint32_t far = b.hi + std::min(s.block, n - b.hi);
    for (uint32_t i = b.lo; i < b.hi; ++i) {
        if (!on && i + prefetch_distance < b.hi)
            prefetch_preceding(T, n, SA[i + prefetch_distance]);
        if (on) {
            if ((i & 7) == 0 && i + stream_distance < b.hi) {
                prefetch_to_write<w>(&ahead[i + stream_distance]);  // the list is written over them
                __builtin_prefetch(&SA[i + stream_distance]);
            }
            if (i + bucket_distance < b.hi) {
                uint64_t q = ahead[i + bucket_distance];
                uint32_t f = SA[i + bucket_distance];
                __builtin_prefetch(&B[look_symbol(q)], 1);
                if (static_cast<uint32_t>(q) != f && f != empty)
                    prefetch_preceding(T, n, f);
            }
        }
        uint32_t e = SA[i];
        if (e == empty)
            continue;
        uint64_t p = on ? ahead[i] : no_look;
        taken += static_cast<uint32_t>(p) == e;
        if (static_cast<uint32_t>(p) != e)
            p = look(T, n, e);
        uint32_t kind = look_kind(p);
        if (kind == a_less || kind == a_none)
            continue;
        uint32_t slot = B[look_symbol(p)]++;
        row = e - 1 == t0 ? slot : row;
        if (slot >= far) {
            list[m++] = uint64_t{slot} << 32 | (e - 1);  // over look-aheads taken: m <= i - b.lo
        } else {
            close += slot >= b.hi;
            store_slot(SA, slot, e - 1);
        }
    }
    s.row = row;
    hits = taken;
    near = close;
    return m;
}

// The S-type scan over block SA[b.lo..b.hi), right to left, as
// level0_column_s's loop: each slot then takes its last-column symbol. The
// stores that land below the next block (the one left of it) are
// deferred (listed downwards from the block's last look-ahead), the others
// made at once. Returns how many it deferred, hits and near as scan_l's;
// with or without look-aheads, and w, as scan_l (with w the slots, which
// take their symbols, are fetched for writing too).
template <bool on, bool w>
[[gnu::noinline]] uint32_t scan_s(scan_team& s, uint32_t g, uint32_t& hits, uint32_t& near)
{
    span32 b = block_span(s, g);
    const uint64_t* ahead = block_ahead(s, g) - b.lo;
    uint64_t* list = block_ahead(s, g) + (b.hi - b.lo - 1);
    const uint16_t* T = s.T;
    uint32_t* SA = s.SA;
    uint32_t* B = s.B;
    uint32_t n = s.n, t0 = s.t0, row = s.row, m = 0, taken = 0, close = 0;
    uint32_t far = b.lo - std::min(s.block, b.lo);
    for (uint32_t i = b.hi; i-- > b.lo;) {
        if (!on && i >= b.lo + prefetch_distance)
            prefetch_preceding(T, n, SA[i - prefetch_distance]);
        if (on) {
            if ((i & 7) == 0 && i >= b.lo + stream_distance) {
                prefetch_to_write<w>(&ahead[i - stream_distance]);
                prefetch_to_write<w>(&SA[i - stream_distance]);
            }
            if (i >= b.lo + bucket_distance) {
                uint64_t q = ahead[i - bucket_distance];
                uint32_t f = SA[i - bucket_distance];
                __builtin_prefetch(&B[look_symbol(q)], 1);
                if (static_cast<uint32_t>(q) != f)
                    prefetch_preceding(T, n, f);
            }
        }
        uint32_t e = SA[i];
        uint64_t p = on ? ahead[i] : no_look;
        taken += static_cast<uint32_t>(p) == e;
        if (static_cast<uint32_t>(p) != e)
            p = look(T, n, e);
        BWT16_ASSERT(e < n);
        uint16_t a = look_symbol(p);
        uint32_t kind = look_kind(p);
        if (kind == a_less || (kind == a_equal && i >= B[a])) {
            uint32_t slot = --B[a];
            row = e - 1 == t0 ? slot : row;
            if (slot < far) {
                *(list - m) = uint64_t{slot} << 32 | (e - 1);  // over look-aheads taken
                ++m;
            } else {
                close += slot < b.lo;
                store_slot(SA, slot, e - 1);
            }
        }
        SA[i] = column_mark | a;
    }
    s.row = row;
    hits = taken;
    near = close;
    return m;
}

// The L-type scan over block SA[b.lo..b.hi) by the caller's thread alone,
// left to right, as level0_column_l's loop by buckets (every store made at
// once, atomic, as threads reading the next block ahead may read the
// slot): the bucket c of each slot is known, so the entry's own symbol is
// not read. A bucket is read from its head: its L-type part, up to the
// bucket's pointer, which the scan itself may move on (j-1 is L-type when
// T[j-1] >= c); then its middle, empty, skipped unread; then its seeds, LMS
// suffixes, each preceded by an L-type one, so always placed. Every store
// into the block is made before its scan starts, and none lands in a
// middle (the L-type suffixes of a bucket are all placed by the time the
// scan leaves its L-type part). The read-ahead skips the middles too: that
// of the bucket being read, as its pointer stands, and that of the next
// one, as its pointer stood when the scan entered the bucket; but in an
// L-type part only where the bucket's middle ends inside the block (else
// the hints past the middle fall past the block, and the skip took
// registers from the loop: a run, which fills its bucket just ahead of the
// scan, took half again its time). s.bucket and s.bucket_start follow the
// scan up from block to block.
// (Aligned to a cache line, as its loops' placement moved its time, and
// the S-scan's, by a fifth on a run.)
[[gnu::noinline, gnu::aligned(64)]] void scan_alone_l(scan_team& s, uint32_t g)
{
    span32 b = block_span(s, g);
    const uint16_t* T = s.T;
    uint32_t* SA = s.SA;
    uint32_t* B = s.B;
    const uint32_t *cnt = s.cnt, *seeds = s.seeds;
    uint32_t n = s.n, t0 = s.t0, row = s.row;
    uint32_t c = s.bucket, start = s.bucket_start;
    auto place = [&](uint32_t j, uint16_t a) {
        uint32_t slot = B[a]++;
        store_slot(SA, slot, j - 1);
        row = j - 1 == t0 ? slot : row;
    };
    for (uint32_t i = b.lo; i < b.hi;) {
        while (start + cnt[c] <= i) {  // up to the bucket that holds slot i
            start += cnt[c];
            ++c;
        }
        uint32_t end = start + cnt[c], first_seed = end - seeds[c], stop = std::min(end, b.hi);
        uint32_t next_lo = n, next_gap = 0;
        if (c + 1 < level0_k) {
            next_lo = B[c + 1];
            next_gap = end + cnt[c + 1] - seeds[c + 1] - next_lo;
        }
        auto l_part = [&](auto skip) {
            for (; i < stop && i < B[c]; ++i) {
                uint32_t ahead = i + prefetch_distance;
                if constexpr (decltype(skip)::value) {
                    uint32_t lo = B[c];
                    if (ahead >= lo) {
                        ahead += first_seed - lo;
                        if (ahead >= next_lo)
                            ahead += next_gap;
                    }
                }
                prefetch_preceding(T, n, SA[ahead < b.hi ? ahead : i]);
                uint32_t j = SA[i];
                BWT16_ASSERT(j < n);
                if (j == 0)
                    continue;
                uint16_t a = T[j - 1];
                if (a >= c)
                    place(j, a);
            }
        };
        if (first_seed < b.hi)
            l_part(std::true_type{});
        else
            l_part(std::false_type{});
        i = std::max(i, std::min(first_seed, stop));
        for (; i < stop; ++i) {
            uint32_t ahead = i + prefetch_distance;
            if (ahead >= next_lo)
                ahead += next_gap;
            prefetch_preceding(T, n, SA[ahead < b.hi ? ahead : i]);
            uint32_t j = SA[i];
            BWT16_ASSERT(j > 0 && j < n);
            place(j, T[j - 1]);
        }
    }
    s.bucket = c;
    s.bucket_start = start;
    s.row = row;
}

// The S-type scan over block SA[b.lo..b.hi) by the caller's thread alone,
// right to left, as level0_column_s's loop by buckets: the bucket c of
// each slot is known, so the entry's own symbol is not read. A bucket is
// read from its tail: its S-type part, down to the bucket's pointer, which
// the scan itself may move on (j-1 is S-type when T[j-1] <= c), then its
// L-type part (when T[j-1] < c). s.bucket and s.bucket_start follow the
// scan down from block to block.
[[gnu::noinline, gnu::aligned(64)]] void scan_alone_s(scan_team& s, uint32_t g)
{
    span32 b = block_span(s, g);
    const uint16_t* T = s.T;
    uint32_t* SA = s.SA;
    uint32_t* B = s.B;
    const uint32_t* cnt = s.cnt;
    uint32_t n = s.n, t0 = s.t0, row = s.row;
    uint32_t c = s.bucket, start = s.bucket_start;
    auto visit = [&](uint32_t i, auto is_s) {
        if (i >= b.lo + prefetch_distance)  // the team may be storing past the block
            prefetch_preceding(T, n, SA[i - prefetch_distance]);
        uint32_t j = SA[i];
        BWT16_ASSERT(j < n);
        if (j == 0) {
            SA[i] = column_mark | T[n - 1];
            return;
        }
        uint16_t a = T[j - 1];
        if (is_s(a)) {
            uint32_t slot = --B[a];
            store_slot(SA, slot, j - 1);
            row = j - 1 == t0 ? slot : row;
        }
        SA[i] = column_mark | a;
    };
    for (uint32_t i = b.hi; i > b.lo;) {
        while (start >= i) {  // down to the bucket that holds slot i - 1
            --c;
            start -= cnt[c];
        }
        uint32_t stop = std::max(start, b.lo);
        while (i > stop && i > B[c])
            visit(--i, [c](uint16_t a) { return a <= c; });
        while (i > stop)
            visit(--i, [c](uint16_t a) { return a < c; });
    }
    s.bucket = c;
    s.bucket_start = start;
    s.row = row;
}

// The deferred stores are cut into this many parts for each thread, so
// that a thread that comes late finds work left.
constexpr uint32_t parts_per_thread = 2;

// Waits until the latest list's stores are made, making stores itself
// while parts are left.
void drain_list(scan_team& s)
{
    while (s.list_live && s.parts_done.load(std::memory_order_acquire) < s.parts) {
        claim_parts(s, s.flushes);
        spin_pause();
    }
}

#ifdef BWT16_PHASE_TIMES
// Profiling: the caller's time waiting before each block and scanning it,
// by the block's way, and the stores it deferred (BWT16_SCAN_PARTS in the
// environment prints them after the scans).
struct part_times {
    double wait[3], scan[3];
    uint64_t blocks[3], deferred[3], near[3], hits[3];
};
part_times parts_t[2];
#endif

// One scan's blocks g0..g1-1, in a pipeline: while block g is scanned, the
// team makes the stores block g - 1 deferred (none lands in block g or
// before it), then reads block g + 1 ahead. Block g starts once its
// look-aheads are in and the stores of block g - 2 are made.
void scan_blocks(scan_team& s, uint32_t g0, uint32_t g1)
{
    using clock = std::chrono::steady_clock;
    s.took[0] = s.took[1] = s.took[2] = s.took_slots[0] = s.took_slots[1] = s.took_slots[2] = 0;
    choose_way(s, g0);
    publish_list(s, 0, 0, (g0 + 1) * s.chunks_per_block, s.ahead_on[g0 % 2]);
    uint32_t m = 0, way = way_alone;
    clock::time_point start{}, scanned{};
    for (uint32_t g = g0; g < g1; ++g) {
        [[maybe_unused]] clock::time_point waiting = clock::now();
        finish_block(s, g);
        clock::time_point ready = clock::now();
        // A block alone is timed by its scan only: the wait after it is for
        // the next block's read-ahead, which is that block's way's cost.
        if (g > g0)
            note_time(s, g - 1, std::chrono::duration<double>((way == way_alone ? scanned : ready) - start).count());
        bool next = g + 1 < g1;
        if (next)
            choose_way(s, g + 1);
        publish_list(s, g - 1, m, (g + 1 + next) * s.chunks_per_block, next && s.ahead_on[(g + 1) % 2]);
        start = clock::now();
        way = s.way_of[g % 2];
        uint32_t hits = 0, near = 0;
        bool left = g < s.blocks;
        m = 0;
        if (way == way_alone) {
            ++s.alone_blocks;
            left ? scan_alone_l(s, g) : scan_alone_s(s, g);
        } else if (way == way_ahead && s.prefetchw) {
            m = left ? scan_l<true, true>(s, g, hits, near) : scan_s<true, true>(s, g, hits, near);
            s.shared = hits + m;
        } else if (way == way_ahead) {
            m = left ? scan_l<true, false>(s, g, hits, near) : scan_s<true, false>(s, g, hits, near);
            s.shared = hits + m;
        } else {
            m = left ? scan_l<false, false>(s, g, hits, near) : scan_s<false, false>(s, g, hits, near);
        }
        s.near_stores += near;
        scanned = clock::now();
#ifdef BWT16_PHASE_TIMES
        part_times& pt = parts_t[left ? 0 : 1];
        pt.wait[way] += std::chrono::duration<double>(ready - waiting).count();
        pt.scan[way] += std::chrono::duration<double>(scanned - start).count();
        pt.blocks[way]++;
        pt.deferred[way] += m;
        pt.near[way] += near;
        pt.hits[way] += hits;
#endif
    }
    // The last two blocks' stores.
    drain_list(s);
    publish_list(s, g1 - 1, m, g1 * s.chunks_per_block, false);
    drain_list(s);
}

// The caller's part: both scans, block by block, the S-scan's first block
// only once the L-scan is complete.
void lead_scans(scan_team& s, const uint32_t* cnt)
{
    double t = BWT16_PHASE_START();
    BWT16_COUNT(sorter, uint64_t{s.n} + level0_k);
    set_buckets<false>(s.T, s.n, level0_k, cnt, s.B);
    s.cnt = cnt;
    s.seeds = s.B + level0_k;
    s.bucket = 0;
    s.bucket_start = 0;
    uint32_t slot = s.B[s.T[s.n - 1]]++;
    s.SA[slot] = s.n - 1;
    s.row = s.n - 1 == s.t0 ? slot : s.row;
    scan_blocks(s, 0, s.blocks);
    t = BWT16_PHASE_END(phase_induce_l3, t);
    BWT16_COUNT(sorter, uint64_t{s.n});
    set_buckets<true>(s.T, s.n, level0_k, cnt, s.B);
    s.bucket = level0_k;
    s.bucket_start = s.n;
    scan_blocks(s, s.blocks, 2 * s.blocks);
    t = BWT16_PHASE_END(phase_induce_s3, t);
#ifdef BWT16_PHASE_TIMES
    if (std::getenv("BWT16_SCAN_PARTS")) {
        for (int k = 0; k < 2; ++k) {
            part_times& pt = parts_t[k];
            std::fprintf(stderr, "scan %c:", "LS"[k]);
            for (int w = 0; w < 3; ++w)
                std::fprintf(stderr, "  way %d: blocks %llu wait %.2f scan %.2f ns/sym, deferred %.2f near %.2f hits %.2f a slot", w,
                             static_cast<unsigned long long>(pt.blocks[w]), pt.wait[w] * 1e9 / s.n, pt.scan[w] * 1e9 / s.n,
                             pt.blocks[w] ? static_cast<double>(pt.deferred[w]) / (pt.blocks[w] * double(s.block)) : 0.0,
                             pt.blocks[w] ? static_cast<double>(pt.near[w]) / (pt.blocks[w] * double(s.block)) : 0.0,
                             pt.blocks[w] ? static_cast<double>(pt.hits[w]) / (pt.blocks[w] * double(s.block)) : 0.0);
            std::fprintf(stderr, "\n");
            pt = part_times{};
        }
    }
#endif
}

}  // namespace

// A thread's share of the default block: three blocks of 8-byte
// look-aheads take 576 KiB a thread. At 40 Ki (960 KiB) the process's peak
// on 4 threads grew by 1.2 MiB a thread (the table rounded up to huge
// pages); at 24 Ki it grows by at most 0.82 MiB a thread on 4 to 8, and
// the scans are no slower.
constexpr uint32_t default_block_slots = 24 << 10;

uint32_t scan_block(const forward_plan& plan)
{
    return plan.block != 0 ? plan.block : std::max(plan.threads, 1u) * default_block_slots;
}

bool parallel_column_scans(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                           uint32_t* B, uint32_t t0, uint32_t& row, const forward_plan& plan)
{
    BWT16_ASSERT(n >= 2);
    if (plan.team)
        *plan.team = 1;
    uint32_t least = std::max(2u, plan.scan_team_min);
#ifdef BWT16_PHASE_TIMES
    // Profiling the split scans on fewer threads than the default floor.
    if (const char* e = std::getenv("BWT16_SPLIT_MIN")) {
        forward_plan p = plan;
        p.split_team_min = p.scan_team_min = static_cast<uint32_t>(std::atoi(e));
        if (std::min(p.threads, max_forward_threads) >= std::max(2u, p.split_team_min) &&
            split_column_scans(T, n, SA, cnt, B, t0, row, p))
            return true;
    }
#endif
    if (std::min(plan.threads, max_forward_threads) < least)
        return false;
    if (split_column_scans(T, n, SA, cnt, B, t0, row, plan))
        return true;
    // Audio on 4 threads: the team's S-scan 5.1-6.1 ns a symbol against
    // 3.3-3.5 for the one-thread S-scan.
    if (repeat_share(T, n) > plan.team_repeats_max)
        return false;
    scan_team s;
    s.T = T;
    s.n = n;
    s.SA = SA;
    s.B = B;
    s.t0 = t0;
    s.row = row;
    s.block = std::min(scan_block(plan), n);
    s.chunk = std::min(chunk_slots, s.block);
    s.chunks_per_block = (s.block + s.chunk - 1) / s.chunk;
    s.blocks = static_cast<uint32_t>((uint64_t{n} + s.block - 1) / s.block);
    s.total = 2 * s.blocks * s.chunks_per_block;
    s.way_of[0] = s.way_of[1] = way_ahead;
    s.ahead_on[0] = s.ahead_on[1] = true;
    s.took[0] = s.took[1] = s.took[2] = s.took_slots[0] = s.took_slots[1] = s.took_slots[2] = 0;
    s.cycle = plan.cycle_ways;
    s.prefetchw = has_prefetchw();
    table<uint64_t> ahead = alloc_table<uint64_t>(3 * size_t{s.block});
    if (!ahead)
        return false;
    s.ahead = ahead.get();
    bool ran = false;
    run_team(
        plan.threads,
        [&](uint32_t team) {
            if (team >= least) {
                s.parts = std::min(team, max_forward_threads) * parts_per_thread;
                lead_scans(s, cnt);
                row = s.row;
                ran = true;
                if (plan.team)
                    *plan.team = team;
                if (plan.team_stores)
                    *plan.team_stores = s.team_stores;
                if (plan.near_stores)
                    *plan.near_stores = s.near_stores;
                if (plan.alone_blocks)
                    *plan.alone_blocks = s.alone_blocks;
            }
            s.finished.store(true, std::memory_order_release);
            bump(s);
        },
        [&] { work_ahead(s); });
    return ran;
}

}  // namespace bwt16::detail
