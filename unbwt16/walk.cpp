#include "unbwt16/walk.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "symbolfile/cores.h"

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

struct piece {
    uint32_t offset, length, next;  // in scratch symbols; next piece of its segment
    uint32_t dest;                  // where it goes in the output, or none
};

// Where the walk's tables sit in the scratch, for n symbols.
struct walk_layout {
    uint32_t step, regular;  // starts every step rows: ids 0..regular-1
    size_t symbols;          // scratch symbols
    size_t pieces;           // most pieces the walk can close
    size_t segments;         // regular starts and maybe the primary index
    size_t symbol_bytes, count_bytes, walk_bytes;
};

walk_layout layout_for(uint32_t n, const walk_shape& shape)
{
    walk_layout w{};
    uint32_t starts = std::max(shape.starts, 1u), threads = clamp_threads(shape.threads);
    uint32_t block = std::max(shape.block, 1u);
    w.step = std::max(1u, static_cast<uint32_t>((uint64_t{n} + starts - 1) / starts));
    w.regular = static_cast<uint32_t>((uint64_t{n} + w.step - 1) / w.step);
    w.segments = size_t{w.regular} + 1;
    size_t waste = size_t{lanes} * threads * block;  // every chain may leave a block unfilled
    w.symbols = size_t{n} + waste;
    w.pieces = size_t{n} / block + w.segments + size_t{lanes} * threads + 1;
    w.symbol_bytes = (w.symbols * sizeof(uint16_t) + 15) & ~size_t{15};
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

}  // namespace

walk_shape default_walk_shape(uint32_t n, uint32_t thread_cap)
{
    uint32_t hardware = usable_cores();
    uint32_t threads = std::clamp(hardware, 1u, max_threads);
    // Below a few million symbols the tables sit in the caches and one
    // worker is as fast as several.
    threads = std::min(threads, std::max(1u, n >> 21));
    if (thread_cap != 0)
        threads = std::min(threads, thread_cap);
    // Blocks of 8192 symbols: every chain may leave one partly filled, and
    // with 128 chains that is 2 MiB; pieces stay under 2 MiB at the limit.
    return {threads, 4096 * threads, 8192};
}

size_t walk_scratch_bytes(uint32_t n, const walk_shape& shape)
{
    walk_layout w = layout_for(n, shape);
    return 16 + w.symbol_bytes + std::max(w.count_bytes, w.walk_bytes);
}

void successor_table(const uint16_t* L, uint32_t n, uint32_t* T, void* scratch,
                     const walk_shape& shape)
{
    // One part of L a worker: each part's histogram, then each part's
    // first row of every value (parts in order, so equal values still take
    // rows in last-column order), then each part places its own.
    walk_layout w = layout_for(n, shape);
    uint32_t threads = clamp_threads(shape.threads), parts = std::min(threads, count_parts);
    auto* C = reinterpret_cast<uint32_t*>(aligned(scratch) + w.symbol_bytes);
    std::atomic<uint32_t> next{0};
    run_workers(threads, [&](uint32_t) {
        for (uint32_t c; (c = next.fetch_add(1)) < parts;) {
            uint32_t* count = C + size_t{c} * values;
            std::fill(count, count + values, 0u);
            for (uint32_t i = part_start(n, parts, c), end = part_start(n, parts, c + 1); i < end; ++i)
                ++count[L[i]];
        }
    });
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

void walk_interleaved(const uint16_t* L, uint32_t n, uint32_t index, uint32_t* T,
                      void* scratch, uint16_t* out, const walk_shape& shape)
{
    walk_layout w = layout_for(n, shape);
    uint32_t threads = clamp_threads(shape.threads), block = std::max(shape.block, 1u);
    unsigned char* base = aligned(scratch);
    auto* symbols = reinterpret_cast<uint16_t*>(base);
    auto* pieces = reinterpret_cast<piece*>(base + w.symbol_bytes);
    auto* first = reinterpret_cast<uint32_t*>(pieces + w.pieces);
    uint32_t* last = first + w.segments;
    uint32_t* successor = last + w.segments;

    // Starts: every step-th row, and the primary index. A start's segment
    // id is row / step, or `regular` for an unaligned primary index.
    uint32_t step = w.step, regular = w.regular;
    bool extra = index % step != 0;
    uint32_t segments = regular + (extra ? 1 : 0);
    auto start_row = [&](uint32_t id) { return id < regular ? id * step : index; };
    auto segment_of = [&](uint32_t row) { return row % step == 0 ? row / step : regular; };
    for (uint32_t id = 0; id < segments; ++id) {
        T[start_row(id)] |= start_mark;
        first[id] = last[id] = successor[id] = none;
    }

    // Segments and scratch blocks are claimed by whichever worker gets
    // there first; a segment belongs to one worker, so its pieces and its
    // entries of first, last and successor have one writer.
    std::atomic<uint32_t> launched{0}, piece_count{0};
    std::atomic<size_t> top{0};
    run_workers(threads, [&](uint32_t) {
        auto close_piece = [&](uint32_t seg, uint32_t from, uint32_t to) {
            if (to == from)
                return;
            uint32_t p = piece_count.fetch_add(1, std::memory_order_relaxed);
            pieces[p] = {from, to - from, none, none};
            if (last[seg] == none)
                first[seg] = p;
            else
                pieces[last[seg]].next = p;
            last[seg] = p;
        };
        auto new_block = [&] {
            return static_cast<uint32_t>(top.fetch_add(block, std::memory_order_relaxed));
        };
        struct lane {
            uint32_t row, seg, pos, end, from;
            bool fresh;  // no step taken yet: its own start mark doesn't stop it
        } state[lanes];
        uint32_t active = 0;
        for (; active < lanes; ++active) {
            uint32_t id = launched.fetch_add(1, std::memory_order_relaxed);
            if (id >= segments)
                break;
            uint32_t at = new_block();
            state[active] = {start_row(id), id, at, at + block, at, true};
        }
        while (active > 0) {
            for (uint32_t l = 0; l < active;) {
                lane& c = state[l];
                uint32_t e = T[c.row];
                if ((e & start_mark) && !c.fresh) {
                    // Reached another start: this segment is complete.
                    successor[c.seg] = segment_of(c.row);
                    close_piece(c.seg, c.from, c.pos);
                    c.from = c.pos;
                    uint32_t id = launched.fetch_add(1, std::memory_order_relaxed);
                    if (id >= segments) {
                        state[l] = state[--active];
                        continue;
                    }
                    c.seg = id;
                    c.row = start_row(id);
                    c.fresh = true;
                    ++l;
                    continue;
                }
                c.fresh = false;
                uint32_t next = e & row_mask;
                __builtin_prefetch(&T[next]);
                __builtin_prefetch(&L[next]);
                if (c.pos == c.end) {
                    close_piece(c.seg, c.from, c.pos);
                    c.pos = c.from = new_block();
                    c.end = c.pos + block;
                }
                symbols[c.pos++] = L[next];
                c.row = next;
                ++l;
            }
        }
    });
    for (uint32_t id = 0; id < segments; ++id)
        T[start_row(id)] &= row_mask;

    // Stitch: the segments from the primary index's round its cycle once,
    // each piece given its place in the output. A cycle shorter than n
    // repeats, as the single walk goes round it again.
    uint32_t home = extra ? regular : index / step, seg = home;
    uint32_t cycle = 0;
    do {
        for (uint32_t p = first[seg]; p != none && cycle < n; p = pieces[p].next) {
            pieces[p].dest = cycle;
            cycle += std::min(pieces[p].length, n - cycle);
        }
        seg = successor[seg];
    } while (seg != home && cycle < n);

    uint32_t count = piece_count.load(), parts = threads * 4;
    std::atomic<uint32_t> next{0};
    run_workers(threads, [&](uint32_t) {
        for (uint32_t c; (c = next.fetch_add(1)) < parts;)
            for (uint32_t p = part_start(count, parts, c); p < part_start(count, parts, c + 1); ++p) {
                const piece& q = pieces[p];
                if (q.dest != none)
                    std::memcpy(out + q.dest, symbols + q.offset,
                                sizeof(uint16_t) * std::min(q.length, n - q.dest));
            }
    });
    for (uint32_t done = cycle; done < n;) {
        uint32_t more = std::min(done, n - done);  // out[0..done) is periodic in `cycle`
        std::memcpy(out + done, out, sizeof(uint16_t) * more);
        done += more;
    }
}

}  // namespace bwt16::detail
