#include "unbwt16/walk.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

#include "symbolfile/check.h"
#include "symbolfile/cores.h"
#include "symbolfile/work_count.h"

namespace bwt16::detail {
namespace {

// Table entries are rows below 2^30, so the top bit is free to mark the
// rows where chains start.
constexpr uint32_t start_mark = 0x80000000u;
constexpr uint32_t row_mask = 0x7FFFFFFFu;
constexpr uint32_t lanes = 16;  // chains one worker walks interleaved
constexpr uint32_t max_threads = 8;
constexpr uint32_t count_parts = 4;  // the successor table's counting: enough to keep up
constexpr uint32_t values = 65536;
constexpr uint32_t none = 0xFFFFFFFFu;
constexpr uint32_t bucket_bits = 16;  // a row's symbol: first looked up by its top 16 bits
constexpr uint32_t buckets = 1u << bucket_bits;

// Runs work(w) on `threads` workers, the caller among them, and returns
// when all are done. Work is claimed by the workers themselves, so a
// thread the system refuses only means fewer workers, never lost work.
template <class Work>
void run_workers(uint32_t threads, Work&& work)
{
    std::thread pool[max_threads];
    uint32_t started = 1;
    for (; started < std::min(threads, max_threads); ++started) {
        try {
            pool[started] = std::thread([&work, started] { work(started); });
        } catch (...) {
            break;
        }
    }
    work(0);
    for (uint32_t t = 1; t < started; ++t)
        pool[t].join();
}

uint32_t clamp_threads(uint32_t threads) { return std::clamp(threads, 1u, max_threads); }

// Part c of `parts` equal parts of 0..n.
uint32_t part_start(uint32_t n, uint32_t parts, uint32_t c)
{
    return static_cast<uint32_t>(uint64_t{n} * c / parts);
}

uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// A seed no input can know in advance: the clock and a count of calls.
uint64_t fresh_seed()
{
    static std::atomic<uint64_t> calls{0};
    auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return mix(now ^ mix(calls.fetch_add(1, std::memory_order_relaxed))) | 1;
}

struct piece {
    uint32_t offset, length, next;  // where it was written; next piece of its segment
    uint32_t dest;                  // where it goes in the output, or none
};

// Where the walk's tables sit in the scratch, for n symbols: the first rows
// of the values, then the successor table's counts or the walk's pieces,
// then the spill. The walk writes its pieces block by block into the
// output itself; the last partly filled block of every chain spills past
// its end into the scratch's last part, touched only as far as it is used.
struct walk_layout {
    uint32_t step, regular;  // one start in every step rows: ids 0..regular-1
    uint32_t in_out;         // blocks below this offset lie in the output
    size_t pieces;           // most pieces the walk can close
    size_t segments;         // regular starts and maybe the primary index
    size_t spill_bytes, rows_bytes, count_bytes, walk_bytes;
};

size_t round16(size_t bytes) { return (bytes + 15) & ~size_t{15}; }

walk_layout layout_for(uint32_t n, const walk_shape& shape)
{
    walk_layout w{};
    uint32_t starts = std::max(shape.starts, 1u), threads = clamp_threads(shape.threads);
    uint32_t block = std::max(shape.block, 1u);
    w.step = std::max(1u, static_cast<uint32_t>((uint64_t{n} + starts - 1) / starts));
    w.regular = static_cast<uint32_t>((uint64_t{n} + w.step - 1) / w.step);
    w.segments = size_t{w.regular} + 1;
    w.in_out = n / block * block;
    // Every block but each chain's last is full, and the output holds all
    // the whole blocks the n symbols can fill.
    w.spill_bytes = round16(size_t{lanes} * threads * block * sizeof(uint16_t));
    w.pieces = size_t{n} / block + w.segments + size_t{lanes} * threads + 1;
    w.rows_bytes = round16((values + 1) * sizeof(uint32_t) + values * sizeof(uint16_t) +
                           (buckets + 1) * sizeof(uint16_t));
    w.count_bytes = size_t{std::min(threads, count_parts)} * values * sizeof(uint32_t);
    w.walk_bytes = w.pieces * sizeof(piece) + 3 * w.segments * sizeof(uint32_t);
    return w;
}

// The scratch's tables start on a 16-byte boundary, whatever the caller's.
unsigned char* aligned(void* scratch)
{
    auto at = reinterpret_cast<uintptr_t>(scratch);
    return static_cast<unsigned char*>(scratch) + ((16 - at % 16) % 16);
}

// Each row's symbol, from the first rows of the values: the row's top bits
// give the value at the start of its bucket, and the bucket's few values
// are searched from there.
struct row_symbols {
    uint32_t* first;    // first row of the k-th value present; then n
    uint16_t* present;  // the values present, in increasing order
    uint16_t* bucket;   // bucket[b]: k of row b << shift (of the last row past the end)
    uint32_t shift;
};

row_symbols rows_in(void* scratch, uint32_t n)
{
    unsigned char* base = aligned(scratch);
    auto* first = reinterpret_cast<uint32_t*>(base);
    auto* present = reinterpret_cast<uint16_t*>(first + values + 1);
    uint32_t top = static_cast<uint32_t>(std::bit_width(n - 1));
    return {first, present, present + values, top > bucket_bits ? top - bucket_bits : 0};
}

// The counts of every part, summed, give each value present its first row.
void fill_row_symbols(const row_symbols& r, const uint32_t* C, uint32_t parts, uint32_t n)
{
    uint32_t row = 0, k = 0;
    for (uint32_t v = 0; v < values; ++v) {
        uint32_t count = 0;
        for (uint32_t c = 0; c < parts; ++c)
            count += C[size_t{c} * values + v];
        if (count == 0)
            continue;
        r.first[k] = row;
        r.present[k++] = static_cast<uint16_t>(v);
        row += count;
    }
    r.first[k] = n;
    for (uint32_t b = 0, at = 0; b <= buckets; ++b) {
        uint64_t start = uint64_t{b} << r.shift;
        while (at + 1 < k && r.first[at + 1] <= start)
            ++at;
        r.bucket[b] = static_cast<uint16_t>(at);
    }
}

// F[row], the symbol that begins the row: a step, then a search only in
// buckets of three or more values.
inline uint16_t symbol_of(const row_symbols& r, uint32_t row)
{
    uint32_t b = row >> r.shift;
    uint32_t k = r.bucket[b];
    k += r.first[k + 1] <= row;
    if (r.first[k + 1] <= row) [[unlikely]] {
        uint32_t lo = k + 1, hi = r.bucket[b + 1];  // the last value at or below row
        while (lo < hi) {
            uint32_t mid = (lo + hi + 1) / 2;
            if (r.first[mid] <= row)
                lo = mid;
            else
                hi = mid - 1;
        }
        k = lo;
    }
    return r.present[k];
}

}  // namespace

walk_shape largest_walk_shape(uint32_t n)
{
    // Below a few million symbols the tables sit in the caches and one
    // worker is as fast as several. Blocks of 8192 symbols: every chain may
    // leave one partly filled, and with 128 chains that is 2 MiB; pieces
    // stay under 3 MiB at the limit.
    uint32_t threads = std::min(max_threads, std::max(1u, n >> 21));
    return {threads, 4096 * threads, 8192};
}

walk_shape default_walk_shape(uint32_t n, uint32_t thread_cap)
{
    walk_shape shape = largest_walk_shape(n);
    shape.threads = std::min(shape.threads, usable_cores());
    if (thread_cap != 0)
        shape.threads = std::min(shape.threads, thread_cap);
    shape.starts = 4096 * shape.threads;
    return shape;
}

size_t walk_scratch_bytes(uint32_t n, const walk_shape& shape)
{
    walk_layout w = layout_for(n, shape);
    return 16 + w.spill_bytes + w.rows_bytes + std::max(w.count_bytes, w.walk_bytes);
}

void successor_table(const uint16_t* L, uint32_t n, uint32_t* T, void* scratch,
                     const walk_shape& shape)
{
    // One part of L a worker: each part's histogram, then each part's
    // first row of every value (parts in order, so equal values still take
    // rows in last-column order), then each part places its own.
    walk_layout w = layout_for(n, shape);
    uint32_t threads = clamp_threads(shape.threads), parts = std::min(threads, count_parts);
    auto* C = reinterpret_cast<uint32_t*>(aligned(scratch) + w.rows_bytes);
    std::atomic<uint32_t> next{0};
    run_workers(threads, [&](uint32_t) {
        for (uint32_t c; (c = next.fetch_add(1)) < parts;) {
            uint32_t* count = C + size_t{c} * values;
            std::fill(count, count + values, 0u);
            for (uint32_t i = part_start(n, parts, c), end = part_start(n, parts, c + 1); i < end; ++i)
                ++count[L[i]];
        }
    });
    fill_row_symbols(rows_in(scratch, n), C, parts, n);
    uint32_t row = 0;
    for (uint32_t v = 0; v < values; ++v)
        for (uint32_t c = 0; c < parts; ++c) {
            uint32_t here = C[size_t{c} * values + v];
            C[size_t{c} * values + v] = row;
            row += here;
        }
    next = 0;
    run_workers(threads, [&](uint32_t) {
        for (uint32_t c; (c = next.fetch_add(1)) < parts;) {
            uint32_t* first = C + size_t{c} * values;
            for (uint32_t i = part_start(n, parts, c), end = part_start(n, parts, c + 1); i < end; ++i)
                T[first[L[i]]++] = i;
        }
    });
}

namespace {

// One call's walk: its tables in the scratch, its starts, and the counters
// its workers claim segments, blocks and pieces from.
struct walk_state {
    walk_layout w;
    uint32_t n, index, threads, block, segments;
    uint64_t seed;
    bool extra;  // the primary index is not a regular start: segment `regular`
    uint16_t* spill;
    row_symbols rows;
    piece* pieces;
    uint32_t *first, *last, *successor;  // each segment's pieces, and the segment after it
    std::atomic<uint32_t> launched{0}, piece_count{0};
    std::atomic<size_t> top{0};
};

// The regular start of a stride lies at an offset drawn from the seed.
uint32_t start_row(const walk_state& s, uint32_t id)
{
    if (id >= s.w.regular)
        return s.index;
    uint32_t base = id * s.w.step, width = std::min(s.w.step, s.n - base);
    return base + static_cast<uint32_t>(((mix(s.seed + id) >> 32) * width) >> 32);
}

// The segment that starts at a marked row.
uint32_t segment_of(const walk_state& s, uint32_t row)
{
    uint32_t id = row / s.w.step;
    return row == start_row(s, id) ? id : s.w.regular;
}

void setup(walk_state& s, uint32_t n, uint32_t index, void* scratch, const walk_shape& shape)
{
    s.w = layout_for(n, shape);
    s.n = n;
    s.index = index;
    s.threads = clamp_threads(shape.threads);
    s.block = std::max(shape.block, 1u);
    s.seed = shape.seed ? shape.seed : fresh_seed();
    unsigned char* base = aligned(scratch);
    s.rows = rows_in(scratch, n);
    s.pieces = reinterpret_cast<piece*>(base + s.w.rows_bytes);
    s.spill = reinterpret_cast<uint16_t*>(base + s.w.rows_bytes + std::max(s.w.count_bytes, s.w.walk_bytes));
    s.first = reinterpret_cast<uint32_t*>(s.pieces + s.w.pieces);
    s.last = s.first + s.w.segments;
    s.successor = s.last + s.w.segments;
    s.extra = start_row(s, index / s.w.step) != index;
    s.segments = s.w.regular + (s.extra ? 1 : 0);
}

void mark_starts(walk_state& s, uint32_t* T)
{
    for (uint32_t id = 0; id < s.segments; ++id) {
        BWT16_ASSERT((T[start_row(s, id)] & start_mark) == 0);  // rows < 2^30: the top bit is free
        T[start_row(s, id)] |= start_mark;
        s.first[id] = s.last[id] = s.successor[id] = none;
    }
}

uint16_t* written_at(const walk_state& s, uint16_t* out, uint32_t offset)
{
    return offset < s.w.in_out ? out + offset : s.spill + (offset - s.w.in_out);
}

// A chain being walked: its segment, and where its symbols go.
struct lane {
    uint32_t row, seg, pos, end, from;  // pos..end: the rest of its block; from: its piece
    uint16_t* put;                      // where pos is written
    bool fresh;                         // no step taken yet: its own start mark doesn't stop it
};

void close_piece(walk_state& s, uint32_t seg, uint32_t from, uint32_t to)
{
    if (to == from)
        return;
    uint32_t p = s.piece_count.fetch_add(1, std::memory_order_relaxed);
    s.pieces[p] = {from, to - from, none, none};
    if (s.last[seg] == none)
        s.first[seg] = p;
    else
        s.pieces[s.last[seg]].next = p;
    s.last[seg] = p;
}

void new_block(walk_state& s, lane& c, uint16_t* out)
{
    close_piece(s, c.seg, c.from, c.pos);
    c.pos = c.from = static_cast<uint32_t>(s.top.fetch_add(s.block, std::memory_order_relaxed));
    c.end = c.pos + s.block;
    c.put = written_at(s, out, c.pos);
}

[[maybe_unused]] uint64_t segment_length(const walk_state& s, uint32_t seg)
{
    uint64_t length = 0;
    for (uint32_t p = s.first[seg]; p != none; p = s.pieces[p].next)
        length += s.pieces[p].length;
    return length;
}

// The lane reached another start: its segment is complete. It takes the
// next segment not yet claimed, in the rest of its block; false if none
// is left.
bool next_segment(walk_state& s, lane& c)
{
    s.successor[c.seg] = segment_of(s, c.row);
    close_piece(s, c.seg, c.from, c.pos);
    c.from = c.pos;
    BWT16_COUNT_MAX(walk_longest, segment_length(s, c.seg));
    uint32_t id = s.launched.fetch_add(1, std::memory_order_relaxed);
    if (id >= s.segments)
        return false;
    c.seg = id;
    c.row = start_row(s, id);
    c.fresh = true;
    return true;
}

// One worker: up to 16 chains at once, so that their reads of T overlap.
// A segment belongs to one worker, so its pieces and its entries of first,
// last and successor have one writer.
void walk_segments(walk_state& s, const uint32_t* T, uint16_t* out)
{
    lane state[lanes];
    uint32_t active = 0;
    for (; active < lanes; ++active) {
        uint32_t id = s.launched.fetch_add(1, std::memory_order_relaxed);
        if (id >= s.segments)
            break;
        state[active] = {start_row(s, id), id, 0, 0, 0, nullptr, true};
        new_block(s, state[active], out);
    }
    while (active > 0) {
        for (uint32_t l = 0; l < active;) {
            lane& c = state[l];
            uint32_t e = T[c.row];
            if ((e & start_mark) && !c.fresh) {
                if (next_segment(s, c))
                    ++l;
                else
                    state[l] = state[--active];
                continue;
            }
            c.fresh = false;
            uint32_t next = e & row_mask;
            __builtin_prefetch(&T[next]);
            if (c.pos == c.end)
                new_block(s, c, out);
            *c.put++ = symbol_of(s.rows, c.row);
            ++c.pos;
            c.row = next;
            ++l;
        }
    }
}

// The segments from the primary index's round its cycle once, each piece
// given its place in the output; returns the cycle's length. A cycle
// shorter than n repeats, as the single walk goes round it again.
uint32_t stitch(walk_state& s)
{
    uint32_t home = s.extra ? s.w.regular : s.index / s.w.step, seg = home;
    uint32_t cycle = 0;
    do {
        for (uint32_t p = s.first[seg]; p != none && cycle < s.n; p = s.pieces[p].next) {
            s.pieces[p].dest = cycle;
            cycle += std::min(s.pieces[p].length, s.n - cycle);
        }
        seg = s.successor[seg];
    } while (seg != home && cycle < s.n);
    return cycle;
}

// The pieces lie in the output in the order they were claimed: each goes
// to its place in T's memory, no longer needed, and from there the cycle
// comes back to the output in one pass.
void copy_out(walk_state& s, uint32_t* T, uint16_t* out, uint32_t cycle)
{
    auto* stage = reinterpret_cast<unsigned char*>(T);
    uint32_t count = s.piece_count.load(), parts = s.threads * 4;
    std::atomic<uint32_t> next{0};
    run_workers(s.threads, [&](uint32_t) {
        for (uint32_t c; (c = next.fetch_add(1)) < parts;)
            for (uint32_t p = part_start(count, parts, c); p < part_start(count, parts, c + 1); ++p) {
                const piece& q = s.pieces[p];
                if (q.dest != none)
                    std::memcpy(stage + size_t{q.dest} * 2, written_at(s, out, q.offset),
                                sizeof(uint16_t) * std::min(q.length, s.n - q.dest));
            }
    });
    next = 0;
    run_workers(s.threads, [&](uint32_t) {
        for (uint32_t c; (c = next.fetch_add(1)) < parts;) {
            uint32_t from = part_start(cycle, parts, c), to = part_start(cycle, parts, c + 1);
            std::memcpy(out + from, stage + size_t{from} * 2, sizeof(uint16_t) * (to - from));
        }
    });
    for (uint32_t done = cycle; done < s.n;) {
        uint32_t more = std::min(done, s.n - done);  // out[0..done) is periodic in `cycle`
        std::memcpy(out + done, out, sizeof(uint16_t) * more);
        done += more;
    }
}

}  // namespace

void walk_interleaved(uint32_t n, uint32_t index, uint32_t* T, void* scratch, uint16_t* out,
                      const walk_shape& shape)
{
    walk_state s;
    setup(s, n, index, scratch, shape);
    mark_starts(s, T);
    run_workers(s.threads, [&](uint32_t) { walk_segments(s, T, out); });
    copy_out(s, T, out, stitch(s));
}

}  // namespace bwt16::detail
