#include "bwt16/select.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "bwt16/work_count.h"

namespace bwt16 {

#ifdef BWT16_COUNT_WORK
work_counters work_count;
#endif

namespace {

// Leaves cover 64 keys each, so that both trees take under n/2 bytes.
constexpr uint32_t block_bits = 6;
constexpr uint32_t block = uint32_t{1} << block_bits;
constexpr uint32_t none = 0xFFFFFFFFu;

uint32_t leaf_count(uint32_t n) { return std::bit_ceil((n + block - 1) >> block_bits); }

// Node i (1 <= i < 2 * leaves) holds the least and greatest key under it;
// leaf b covers K[64b .. 64b + 64). Leaves past the keys hold an empty
// range, which no query takes.
struct key_tree {
    uint32_t* K;
    uint32_t n, leaves;
    uint32_t *least, *greatest;
};

void fill_leaf(key_tree& t, uint32_t b)
{
    uint32_t from = b << block_bits, to = std::min(t.n, from + block);
    uint32_t lo = none, hi = 0;
    for (uint32_t i = from; i < to; ++i) {
        lo = std::min(lo, t.K[i]);
        hi = std::max(hi, t.K[i]);
    }
    BWT16_COUNT(selection, to > from ? to - from : 0);
    t.least[t.leaves + b] = lo;
    t.greatest[t.leaves + b] = hi;
}

void fill_node(key_tree& t, uint32_t i)
{
    t.least[i] = std::min(t.least[2 * i], t.least[2 * i + 1]);
    t.greatest[i] = std::max(t.greatest[2 * i], t.greatest[2 * i + 1]);
}

void build(key_tree& t)
{
    for (uint32_t b = 0; b < t.leaves; ++b)
        fill_leaf(t, b);
    for (uint32_t i = t.leaves; i-- > 1;)
        fill_node(t, i);
}

// Leaf b's keys changed: one that was `was` is now `now`. The leaf is
// scanned again only when `was` may have been its least or greatest key
// and left it; ancestors are refreshed until one doesn't change.
void update(key_tree& t, uint32_t b, uint32_t was, uint32_t now)
{
    uint32_t leaf = t.leaves + b;
    uint32_t& lo = t.least[leaf];
    uint32_t& hi = t.greatest[leaf];
    if ((was == lo && now > was) || (was == hi && now < was)) {
        fill_leaf(t, b);
    } else {
        lo = std::min(lo, now);
        hi = std::max(hi, now);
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

// The first index in [from, hi] with a key above v, or hi + 1.
uint32_t next_above(const key_tree& t, uint32_t from, uint32_t hi, uint32_t v)
{
    if (from > hi)
        return hi + 1;
    uint32_t end = std::min((from | (block - 1)) + 1, hi + 1);
    for (uint32_t i = from; i < end; ++i)
        if (t.K[i] > v)
            return i;
    BWT16_COUNT(selection, end - from);
    if (end > hi)
        return hi + 1;
    uint32_t b = first_leaf_above(t, end >> block_bits, v);
    if (b == none || (b << block_bits) > hi)
        return hi + 1;
    uint32_t i = b << block_bits;
    while (t.K[i] <= v)
        ++i;
    BWT16_COUNT(selection, i - (b << block_bits) + 1);
    return i <= hi ? i : hi + 1;
}

// The last index at or before `from` with a key not above v; the caller
// knows there is one.
uint32_t prev_not_above(const key_tree& t, uint32_t from, uint32_t v)
{
    uint32_t start = from & ~(block - 1);
    for (uint32_t i = from + 1; i-- > start;)
        if (t.K[i] <= v)
            return i;
    BWT16_COUNT(selection, from - start + 1);
    uint32_t b = last_leaf_not_above(t, (start >> block_bits) - 1, v);
    uint32_t i = std::min(t.n, (b + 1) << block_bits) - 1;
    while (t.K[i] > v)
        --i;
    BWT16_COUNT(selection, ((b + 1) << block_bits) - i);
    return i;
}

}  // namespace

size_t selection_scratch_bytes(uint32_t n)
{
    return size_t{2} * 2 * leaf_count(n) * sizeof(uint32_t);
}

uint32_t select_entry(uint32_t* K, uint32_t n, uint32_t at, void* scratch, uint64_t handover)
{
    key_tree tree{K, n, leaf_count(n), nullptr, nullptr};
    bool jumping = false;
    uint64_t work = 0;
    auto swap = [&](uint32_t x, uint32_t y) {
        uint32_t a = K[x], b = K[y];
        K[x] = b;
        K[y] = a;
        if (at == x)
            at = y;
        else if (at == y)
            at = x;
        if (jumping && (x >> block_bits) != (y >> block_bits) && a != b) {
            update(tree, x >> block_bits, a, b);
            update(tree, y >> block_bits, b, a);
        }
    };
    auto consider_handover = [&] {
        if (jumping || !scratch || work <= handover)
            return;
        tree.least = static_cast<uint32_t*>(scratch);
        tree.greatest = tree.least + 2 * tree.leaves;
        build(tree);
        jumping = true;
    };

    uint32_t lo = 0, hi = n - 1;
    if (n < 2)
        return at;
    for (;;) {
        uint32_t size = hi - lo + 1;
        if (size <= 8) {
            while (hi > lo) {
                uint32_t m = lo;
                for (uint32_t k = lo + 1; k <= hi; ++k)
                    if (K[k] > K[m])
                        m = k;
                swap(m, hi);
                --hi;
            }
            return at;
        }
        uint32_t mid = lo + size / 2;
        if (K[lo] > K[mid])
            swap(lo, mid);
        if (K[lo] > K[hi])
            swap(lo, hi);
        if (K[mid] > K[hi])
            swap(mid, hi);

        // The pivot's key stays v while its entry moves: the scans compare
        // with it, and no entry equal to it is ever taken by the left scan.
        uint32_t v = K[mid];
        uint32_t L = lo, H = hi;
        for (;;) {
            consider_handover();
            if (jumping) {
                L = next_above(tree, L + 1, hi, v);
                H = prev_not_above(tree, H - 1, v);  // stops at mid at the latest
            } else {
                uint32_t l0 = L, h0 = H;
                do
                    ++L;
                while (L <= hi && K[L] <= v);
                do
                    --H;
                while (H > mid && K[H] > v);
                work += (L - l0) + (h0 - H);
                BWT16_COUNT(selection, (L - l0) + (h0 - H));
            }
            if (H < L)
                break;
            swap(L, H);
            if (mid == H)
                mid = L;
        }

        // Entries equal to the pivot next to it are in their final places.
        // Each step here leaves one of them out of both sides for good.
        uint32_t h0 = H;
        ++H;
        if (mid < H) {
            --H;
            while (H > mid && K[H] == v)
                --H;
        }
        if (mid >= H) {
            --H;
            while (H > lo && K[H] == v)
                --H;
        }
        work += h0 > H ? h0 - H : 0;
        BWT16_COUNT(selection, (h0 > H ? h0 - H : 0) + 1);

        if (lo < H && lo <= at && at <= H)
            hi = H;
        else if (L < hi && L <= at && at <= hi)
            lo = L;
        else
            return at;
    }
}

}  // namespace bwt16
