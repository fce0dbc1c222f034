#include "unbwt16/inverse.h"

#include <algorithm>
#include <vector>

namespace bwt16 {

void successor_table(const uint16_t* L, uint32_t n, uint32_t* T)
{
    // C[c]: first the histogram shifted by one, then the first row of c.
    std::vector<uint32_t> C(65537, 0);
    for (uint32_t i = 0; i < n; ++i)
        ++C[L[i] + 1u];
    for (uint32_t c = 1; c <= 65536; ++c)
        C[c] += C[c - 1];
    for (uint32_t i = 0; i < n; ++i)
        T[C[L[i]]++] = i;
}

void walk_simple(const uint16_t* L, uint32_t n, uint32_t index,
                 const uint32_t* T, uint16_t* out)
{
    uint32_t j = index;
    for (uint32_t t = 0; t < n; ++t) {
        j = T[j];
        out[t] = L[j];
    }
}

namespace {

// Table entries are rows below 2^30, so the top bit is free to mark the
// rows where chains start.
constexpr uint32_t start_mark = 0x80000000u;
constexpr uint32_t row_mask = 0x7FFFFFFFu;
constexpr uint32_t lanes = 16;
constexpr uint32_t block = 16384;       // scratch symbols a lane takes at once
constexpr uint32_t wanted_starts = 4096;
constexpr uint32_t none = 0xFFFFFFFFu;

struct piece {
    uint32_t offset, length, next;
};

}  // namespace

size_t walk_scratch_size(uint32_t n)
{
    // Every lane may leave the rest of its last block unused.
    return static_cast<size_t>(n) + static_cast<size_t>(lanes) * block;
}

void walk_interleaved(const uint16_t* L, uint32_t n, uint32_t index,
                      uint32_t* T, uint16_t* scratch, uint16_t* out)
{
    // Starts: every step-th row, and the primary index. A start's segment
    // id is row / step, or `regular` for an unaligned primary index.
    uint32_t step = (n + wanted_starts - 1) / wanted_starts;
    uint32_t regular = (n + step - 1) / step;
    bool extra = index % step != 0;
    uint32_t segments = regular + (extra ? 1 : 0);
    auto start_row = [&](uint32_t id) { return id < regular ? id * step : index; };
    auto segment_of = [&](uint32_t row) { return row % step == 0 ? row / step : regular; };

    for (uint32_t id = 0; id < segments; ++id)
        T[start_row(id)] |= start_mark;

    std::vector<piece> pieces;
    pieces.reserve(n / block + segments + lanes);
    std::vector<uint32_t> first(segments, none), last(segments, none),
        successor(segments, none);
    auto close_piece = [&](uint32_t seg, uint32_t from, uint32_t to) {
        if (to == from)
            return;
        uint32_t p = static_cast<uint32_t>(pieces.size());
        pieces.push_back({from, to - from, none});
        if (last[seg] == none)
            first[seg] = p;
        else
            pieces[last[seg]].next = p;
        last[seg] = p;
    };

    struct lane {
        uint32_t row, seg, pos, end, from;
        bool fresh;  // no step taken yet: its own start mark doesn't stop it
    } state[lanes];
    uint32_t active = 0, launched = 0, top = 0;
    for (; active < lanes && launched < segments; ++active, ++launched) {
        state[active] = {start_row(launched), launched, top, top + block, top, true};
        top += block;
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
                if (launched < segments) {
                    c.seg = launched;
                    c.row = start_row(launched);
                    c.fresh = true;
                    ++launched;
                } else {
                    state[l] = state[--active];
                    continue;
                }
                ++l;
                continue;
            }
            c.fresh = false;
            uint32_t next = e & row_mask;
            __builtin_prefetch(&T[next]);
            __builtin_prefetch(&L[next]);
            if (c.pos == c.end) {
                close_piece(c.seg, c.from, c.pos);
                c.pos = c.from = top;
                c.end = top + block;
                top += block;
            }
            scratch[c.pos++] = L[next];
            c.row = next;
            ++l;
        }
    }

    for (uint32_t id = 0; id < segments; ++id)
        T[start_row(id)] &= row_mask;

    // Stitch from the primary index's segment. If its cycle closes before n
    // symbols, following successors goes round it again, as the walk does.
    uint32_t seg = extra ? regular : index / step;
    uint32_t written = 0;
    while (written < n) {
        for (uint32_t p = first[seg]; p != none && written < n; p = pieces[p].next) {
            uint32_t len = std::min(pieces[p].length, n - written);
            std::copy(scratch + pieces[p].offset, scratch + pieces[p].offset + len,
                      out + written);
            written += len;
        }
        seg = successor[seg];
    }
}

}  // namespace bwt16
