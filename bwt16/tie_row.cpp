#include "bwt16/tie_row.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#include "bwt16/quicksort.h"
#include "symbolfile/check.h"
#include "symbolfile/work_count.h"

namespace bwt16::detail {

namespace {

// Leaves cover 64 keys each, so that both trees take under n/2 bytes.
// Where the scratch has n/2 bytes more, each leaf is also kept as four
// parts of 16 keys, so that a changed key costs a scan of 16, not 64, and
// the scans inside a leaf skip whole parts.
constexpr uint32_t block_bits = 6;
constexpr uint32_t block = uint32_t{1} << block_bits;
constexpr uint32_t part_bits = 4;
constexpr uint32_t part = uint32_t{1} << part_bits;
constexpr uint32_t none = 0xFFFFFFFFu;

uint32_t leaf_count(uint32_t n) { return std::bit_ceil((n + block - 1) >> block_bits); }
uint32_t part_count(uint32_t n) { return (n + part - 1) >> part_bits; }

// Node i (1 <= i < 2 * leaves) holds the least and greatest key under it;
// leaf b covers K[64b .. 64b + 64). Leaves past the keys hold an empty
// range, which no query takes. part_least and part_greatest, when not
// null, hold the same for each run of 16 keys.
struct key_tree {
    uint32_t* K;
    uint32_t n, leaves;
    uint32_t *least, *greatest;
    uint32_t *part_least, *part_greatest;
};

void fill_part(key_tree& t, uint32_t q)
{
    uint32_t from = q << part_bits, to = std::min(t.n, from + part);
    uint32_t lo = none, hi = 0;
    for (uint32_t i = from; i < to; ++i) {
        lo = std::min(lo, t.K[i]);
        hi = std::max(hi, t.K[i]);
    }
    BWT16_COUNT(selection, to - from);
    t.part_least[q] = lo;
    t.part_greatest[q] = hi;
}

void fill_leaf(key_tree& t, uint32_t b)
{
    uint32_t lo = none, hi = 0;
    if (t.part_least) {
        uint32_t from = b << (block_bits - part_bits);
        uint32_t to = std::min(part_count(t.n), from + (block >> part_bits));
        for (uint32_t q = from; q < to; ++q) {
            lo = std::min(lo, t.part_least[q]);
            hi = std::max(hi, t.part_greatest[q]);
        }
    } else {
        uint32_t from = b << block_bits, to = std::min(t.n, from + block);
        for (uint32_t i = from; i < to; ++i) {
            lo = std::min(lo, t.K[i]);
            hi = std::max(hi, t.K[i]);
        }
        BWT16_COUNT(selection, to > from ? to - from : 0);
    }
    t.least[t.leaves + b] = lo;
    t.greatest[t.leaves + b] = hi;
}

// The first index in [from, end), inside one leaf, with a key above v; end
// if there is none.
uint32_t first_above_in_leaf(const key_tree& t, uint32_t from, uint32_t end, uint32_t v)
{
    while (from < end) {
        uint32_t stop = std::min(end, (from | (part - 1)) + 1);
        if (!t.part_least || t.part_greatest[from >> part_bits] > v) {
            for (uint32_t i = from; i < stop; ++i)
                if (t.K[i] > v)
                    return i;
            BWT16_COUNT(selection, stop - from);
        }
        BWT16_COUNT(selection, 1);
        from = stop;
    }
    return end;
}

// The last index in [start, from], inside one leaf, with a key not above
// v; none if there is none.
uint32_t last_not_above_in_leaf(const key_tree& t, uint32_t start, uint32_t from, uint32_t v)
{
    for (uint32_t top = from + 1; top > start;) {
        uint32_t base = std::max(start, (top - 1) & ~(part - 1));
        if (!t.part_least || t.part_least[(top - 1) >> part_bits] <= v) {
            for (uint32_t i = top; i-- > base;)
                if (t.K[i] <= v)
                    return i;
            BWT16_COUNT(selection, top - base);
        }
        BWT16_COUNT(selection, 1);
        top = base;
    }
    return none;
}

void fill_node(key_tree& t, uint32_t i)
{
    t.least[i] = std::min(t.least[2 * i], t.least[2 * i + 1]);
    t.greatest[i] = std::max(t.greatest[2 * i], t.greatest[2 * i + 1]);
}

void build(key_tree& t)
{
    if (t.part_least)
        for (uint32_t q = 0; q < part_count(t.n); ++q)
            fill_part(t, q);
    for (uint32_t b = 0; b < t.leaves; ++b)
        fill_leaf(t, b);
    for (uint32_t i = t.leaves; i-- > 1;)
        fill_node(t, i);
}

// K[i] changed from `was` to `now`. A summary (of its part, its leaf) is
// scanned again only when `was` may have been its least or greatest key
// and left it; otherwise it takes `now` in. Above, nodes are refreshed
// until one doesn't change.
void update(key_tree& t, uint32_t i, uint32_t was, uint32_t now)
{
    auto take = [was, now](uint32_t& lo, uint32_t& hi, auto&& refill) {
        uint32_t l0 = lo, h0 = hi;
        if ((was == lo && now > was) || (was == hi && now < was)) {
            refill();
        } else {
            lo = std::min(lo, now);
            hi = std::max(hi, now);
        }
        return lo != l0 || hi != h0;
    };
    uint32_t b = i >> block_bits, leaf = t.leaves + b;
    if (t.part_least) {
        uint32_t q = i >> part_bits;
        if (!take(t.part_least[q], t.part_greatest[q], [&] { fill_part(t, q); }))
            return;  // its part, and so its leaf, is as it was
        uint32_t l0 = t.least[leaf], h0 = t.greatest[leaf];
        fill_leaf(t, b);  // four parts
        if (t.least[leaf] == l0 && t.greatest[leaf] == h0)
            return;
    } else if (!take(t.least[leaf], t.greatest[leaf], [&] { fill_leaf(t, b); })) {
        return;
    }
    for (uint32_t node = leaf >> 1; node >= 1; node >>= 1) {
        uint32_t l = t.least[node], g = t.greatest[node];
        fill_node(t, node);
        BWT16_COUNT(selection, 1);
        if (t.least[node] == l && t.greatest[node] == g)
            break;
    }
}

// The first leaf at or after b whose greatest key is above v, or none.
uint32_t first_leaf_above(const key_tree& t, uint32_t b, uint32_t v)
{
    if (b >= t.leaves)
        return none;
    uint32_t node = t.leaves + b;
    while (t.greatest[node] <= v) {
        BWT16_COUNT(selection, 1);
        while (node & 1)
            node >>= 1;  // a right child: its right neighbours are above
        if (node == 0)
            return none;
        ++node;
    }
    // Branch-free: which child holds the answer is a coin toss for the
    // predictor.
    while (node < t.leaves) {
        BWT16_COUNT(selection, 1);
        node = 2 * node + (t.greatest[2 * node] <= v);
    }
    return node - t.leaves;
}

// The last leaf at or before b whose least key is not above v, or none.
uint32_t last_leaf_not_above(const key_tree& t, uint32_t b, uint32_t v)
{
    uint32_t node = t.leaves + b;
    while (t.least[node] > v) {
        BWT16_COUNT(selection, 1);
        while (!(node & 1))
            node >>= 1;  // a left child: its left neighbours are above
        if (node == 1)
            return none;
        --node;
    }
    while (node < t.leaves) {
        BWT16_COUNT(selection, 1);
        node = 2 * node + (t.least[2 * node + 1] <= v);
    }
    return node - t.leaves;
}

// The first index in [from, hi] with a key above v, or hi + 1. Both of the
// partition's left scans call it; made a call, it costs more than the jump
// it usually makes.
[[gnu::always_inline]] inline uint32_t next_above(const key_tree& t, uint32_t from, uint32_t hi, uint32_t v)
{
    if (from > hi)
        return hi + 1;
    uint32_t end = std::min((from | (block - 1)) + 1, hi + 1);
    uint32_t i = first_above_in_leaf(t, from, end, v);
    if (i < end)
        return i;
    if (end > hi)
        return hi + 1;
    uint32_t b = first_leaf_above(t, end >> block_bits, v);
    if (b == none || (b << block_bits) > hi)
        return hi + 1;
    uint32_t start = b << block_bits, stop = std::min(t.n, start + block);
    i = first_above_in_leaf(t, start, stop, v);
    BWT16_ASSERT(i < stop);  // the leaf's greatest key is above v
    return i <= hi ? i : hi + 1;
}

// The last index at or before `from` with a key not above v; the caller
// knows there is one.
uint32_t prev_not_above(const key_tree& t, uint32_t from, uint32_t v)
{
    uint32_t start = from & ~(block - 1);
    uint32_t i = last_not_above_in_leaf(t, start, from, v);
    if (i != none)
        return i;
    BWT16_ASSERT(start > 0);
    uint32_t b = last_leaf_not_above(t, (start >> block_bits) - 1, v);
    BWT16_ASSERT(b != none);
    i = last_not_above_in_leaf(t, b << block_bits, std::min(t.n, (b + 1) << block_bits) - 1, v);
    BWT16_ASSERT(i != none);  // the leaf's least key is not above v
    return i;
}

// Lays the tree out in the scratch: each node's least and greatest key,
// then, when the scratch has room for them too, each part's.
void place_tree(key_tree& t, void* scratch, size_t bytes)
{
    BWT16_ASSERT(reinterpret_cast<uintptr_t>(scratch) % alignof(uint32_t) == 0);
    BWT16_ASSERT(bytes >= selection_scratch_bytes(t.n));
    BWT16_ASSERT(selection_scratch_bytes(t.n) <= t.n / 2 + 16);
    BWT16_ASSERT(uint64_t{t.leaves} << block_bits >= t.n);  // the leaves cover every key
    t.least = static_cast<uint32_t*>(scratch);
    t.greatest = t.least + 2 * t.leaves;
    if (bytes >= selection_scratch_bytes(t.n) + selection_parts_bytes(t.n)) {
        t.part_least = t.greatest + 2 * t.leaves;
        t.part_greatest = t.part_least + part_count(t.n);
    }
}

// Keys at x and y (a and b before) were swapped: the summaries that hold
// them take the change. Two keys of one part leave every summary as it was.
void update_after_swap(key_tree& t, uint32_t x, uint32_t y, uint32_t a, uint32_t b)
{
    if ((x >> block_bits) != (y >> block_bits)) {
        update(t, x, a, b);
        update(t, y, b, a);
    } else if (t.part_least && (x >> part_bits) != (y >> part_bits)) {
        // One leaf: its own least and greatest stay, its parts change.
        fill_part(t, x >> part_bits);
        fill_part(t, y >> part_bits);
    }
}

// The quicksort's steps over the keys (quicksort.h), following the entry
// at `at`: plain scans while their work stays within the handover, then
// the tree's jumps. The swaps, and so the row, are the same either way.
struct key_steps {
    key_tree tree;
    uint32_t at;
    void* scratch;
    size_t scratch_bytes;
    uint64_t handover;
    uint64_t work = 0;     // steps of the plain scans so far
    bool jumping = false;  // the tree is built and kept up to date

    bool greater(uint32_t x, uint32_t y) const { return tree.K[x] > tree.K[y]; }

    uint32_t advance_while_not_greater(uint32_t i, uint32_t last, uint32_t pivot)
    {
        consider_handover();
        uint32_t v = tree.K[pivot];
        if (jumping)
            return next_above(tree, i, last, v);
        uint32_t from = i;
        while (i <= last && tree.K[i] <= v)
            ++i;
        count_plain(i - from + 1);
        return i;
    }

    uint32_t retreat_while_greater(uint32_t i, uint32_t first, uint32_t pivot)
    {
        uint32_t v = tree.K[pivot];
        if (jumping && i > first) {
            // first is the pivot itself, not above v: the tree's search
            // stops there at the latest.
            BWT16_ASSERT(first == pivot);
            return prev_not_above(tree, i, v);
        }
        uint32_t from = i;
        while (i > first && tree.K[i] > v)
            --i;
        count_plain(from - i + 1);
        return i;
    }

    // Each step leaves an entry equal to the pivot out of both sides for
    // good, so these scans stay plain: they cost n steps in all.
    uint32_t retreat_while_equal(uint32_t i, uint32_t first, uint32_t pivot)
    {
        uint32_t v = tree.K[pivot];
        uint32_t from = i;
        while (i > first && tree.K[i] == v)
            --i;
        count_plain(from - i + 1);
        return i;
    }

    void swap(uint32_t x, uint32_t y)
    {
        uint32_t a = tree.K[x], b = tree.K[y];
        tree.K[x] = b;
        tree.K[y] = a;
        if (at == x)
            at = y;
        else if (at == y)
            at = x;
        if (jumping && a != b)
            update_after_swap(tree, x, y, a, b);
    }

    bool wanted(uint32_t lo, uint32_t hi) const { return lo <= at && at <= hi; }

    void count_plain(uint32_t steps)
    {
        work += steps;
        BWT16_COUNT(selection, steps);
    }

    // Once the plain scans have done more than `handover` steps, the tree
    // is built in the scratch, if it fits, and the scans jump from then on.
    void consider_handover()
    {
        if (jumping || work <= handover || !scratch || scratch_bytes < selection_scratch_bytes(tree.n))
            return;
        place_tree(tree, scratch, scratch_bytes);
        build(tree);
        jumping = true;
    }
};

}  // namespace

size_t selection_scratch_bytes(uint32_t n)
{
    return size_t{2} * 2 * leaf_count(n) * sizeof(uint32_t);
}

size_t selection_parts_bytes(uint32_t n) { return size_t{2} * part_count(n) * sizeof(uint32_t); }

tie_row_result tie_row(uint32_t* K, uint32_t n, uint32_t at, void* scratch, size_t scratch_bytes,
                       uint64_t handover)
{
    BWT16_ASSERT(n >= 1 && at < n);
    key_steps steps{{K, n, leaf_count(n), nullptr, nullptr, nullptr, nullptr},
                    at, scratch, scratch_bytes, handover};
    quicksort_rotations(0, n - 1, steps);
    return {steps.at, steps.jumping};
}

}  // namespace bwt16::detail
