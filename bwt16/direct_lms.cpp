#include "bwt16/direct_lms.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bwt16/induce.h"
#include "bwt16/level0.h"
#include "bwt16/phase_times.h"
#include "bwt16/team_passes.h"
#include "symbolfile/work_count.h"

namespace bwt16::detail {
namespace {

using induce::each_lms_from_right;

// An LMS suffix while it is sorted, from the top: the low bits of its
// symbol (its bucket within its group, see scatter_groups), a 30-bit key
// from the next two symbols, its position (below 2^30). One integer
// compare within a bucket orders by the key and then by position. Laid
// over SA's 32-bit slots, which need not be 8-aligned.
typedef uint64_t __attribute__((may_alias, aligned(4))) wide;

constexpr uint32_t key_bits = 30;
constexpr uint32_t pos_bits = 30;
constexpr uint32_t group_shift = 4;  // buckets a group: 16; groups: 4096
constexpr uint32_t groups = level0_k >> group_shift;

inline uint32_t pos_of(uint64_t e)
{
    return static_cast<uint32_t>(e) & ((1u << pos_bits) - 1);
}

// The key: the next two symbols as one number of 2 * bits bits (the
// symbols are below 2^bits), its top bits at the key's top, so that the
// sort's slots, which take the key's top bits, spread noise over a part of
// the alphabet too. Exact up to 15 bits a symbol; at 16 the second loses
// its low two bits.
struct key_shape {
    uint32_t bits, left, right;
};

key_shape shape_of(const uint32_t* cnt)
{
    uint32_t top = level0_k - 1;
    while (top > 0 && cnt[top] == 0)
        --top;
    uint32_t bits = top ? 32 - static_cast<uint32_t>(__builtin_clz(top)) : 1;
    return {bits, 2 * bits < key_bits ? key_bits - 2 * bits : 0, 2 * bits > key_bits ? 2 * bits - key_bits : 0};
}

// The entry of LMS position j (j <= n-2: n-1 is L-type). Past the text's
// end the key reads 0, which may tie with a real 0; ties are compared on
// the text itself, so the key needs only to be right where it differs.
inline uint64_t entry_of(const uint16_t* T, uint32_t n, uint32_t j, key_shape k)
{
    uint32_t pair = uint32_t{T[j + 1]} << k.bits | (j + 2 < n ? T[j + 2] : 0u);
    uint64_t key = (pair << k.left) >> k.right;
    uint64_t low = T[j] & ((1u << group_shift) - 1);
    return (low << key_bits | key) << pos_bits | j;
}

// Noise-like by its symbol counts: were the symbols drawn independently
// with these frequencies, the chance q that two positions hold the same
// symbol gives m^2/2 * q^3 pairs of LMS suffixes with the same first three
// symbols; with m about n/3, at most one in 64 of them then has a tie.
bool counts_flat(uint32_t n, const uint32_t* cnt)
{
    uint64_t squares = 0;
    for (uint32_t c = 0; c < level0_k; ++c)
        squares += uint64_t{cnt[c]} * cnt[c];
    double q = static_cast<double>(squares) / (static_cast<double>(n) * n);
    return n * q * q * q <= 3.0 / 32;
}

// Noise-like by a sample (a birthday test): the first two symbols of LMS
// positions spread evenly over T, taken where a symbol is below both its
// neighbours (an LMS position), at most one a stretch. Text and sound
// repeat their short contexts, and a few thousand of them hold repeats
// by the hundred (a symbol that tells its successor, as in interleaved
// channels, too); noise over the whole alphabet holds none, and a few
// short copies in it a few, whose ties the cap then bounds. The sample
// stays on the stack (16 KiB).
constexpr uint32_t sample_size = 4096;

bool sample_unique(const uint16_t* T, uint32_t n)
{
    uint32_t X[sample_size];
    uint32_t s = std::min(sample_size, n / 16);
    if (s < 64)
        return true;  // too short to tell: the ties' cap decides
    uint32_t stride = n / s, got = 0;
    for (uint32_t k = 0; k < s; ++k) {
        uint32_t i = k * stride + 1, end = std::min({i + 32, (k + 1) * stride, n - 1});
        for (; i < end; ++i)
            if (T[i - 1] > T[i] && T[i] < T[i + 1]) {
                X[got++] = uint32_t{T[i]} << 16 | T[i + 1];
                break;
            }
    }
    std::sort(X, X + got);
    uint32_t repeats = 0;
    for (uint32_t i = 1; i < got; ++i)
        repeats += X[i] == X[i - 1];
    return repeats <= got / 512;
}

// The work the ties may take, in symbols compared (each compare charged
// compare_cost more for the two cache misses of its start), before the
// attempt is dropped.
constexpr int64_t compare_cost = 16;

inline int64_t tie_budget(uint32_t n)
{
    return n / 8 + 1024;
}

// Suffix p < suffix q, both starting with the same symbol: compared on T
// from their second symbol, the shorter first where one is a prefix of
// the other. Charges its work to budget; once it is spent, compares no
// further and answers false, which stops an insertion where it stands.
inline bool suffix_less(const uint16_t* T, uint32_t n, uint32_t p, uint32_t q, int64_t& budget)
{
    if (budget < 0)
        return false;
    uint32_t lim = n - std::max(p, q), k = 1;
    uint32_t cap = static_cast<uint64_t>(budget) < lim ? static_cast<uint32_t>(budget) + 1 : lim;
    while (k < cap && T[p + k] == T[q + k])
        ++k;
    budget -= k + compare_cost;
    BWT16_COUNT(sorter, k);
    BWT16_COUNT(direct_ties, 1);
    if (k == cap && cap < lim) {
        budget = -1;  // spent: the caller drops the attempt
        return false;
    }
    return k == lim ? p > q : T[p + k] < T[q + k];
}

// Insertion sort of X[0..z) by the whole entry.
inline void insertion_sort(wide* X, uint32_t z)
{
    for (uint32_t i = 1; i < z; ++i) {
        uint64_t v = X[i];
        uint32_t k = i;
        for (; k > 0 && X[k - 1] > v; --k)
            X[k] = X[k - 1];
        X[k] = v;
        BWT16_COUNT(direct_moves, i - k);
    }
}

// The runs of X[0..z) (sorted by entry) that share a bucket and key, put
// in suffix order by insertion sort on the text. False where a run is
// longer than max_tie_run (not noise: the attempt is dropped) or the
// budget ran out (the order may then be wrong, but every entry is still
// there).
constexpr uint32_t max_tie_run = 32;

bool settle_ties(const uint16_t* T, uint32_t n, wide* X, uint32_t z, int64_t& budget)
{
    for (uint32_t a = 0, b; a + 1 < z; a = b) {
        uint64_t key = X[a] >> pos_bits;
        for (b = a + 1; b < z && X[b] >> pos_bits == key; ++b) {
        }
        if (b - a == 1)
            continue;
        if (b - a > max_tie_run)
            return false;
        for (uint32_t i = a + 1; i < b; ++i) {
            uint64_t v = X[i];
            uint32_t k = i;
            for (; k > a && suffix_less(T, n, pos_of(v), pos_of(X[k - 1]), budget); --k)
                X[k] = X[k - 1];
            X[k] = v;
        }
        if (budget < 0)
            return false;
    }
    return true;
}

// The entries reach their buckets in two steps, as a seed's do on noise:
// one store a bucket for each would go to 65,536 places at once, a cache
// miss each. First each goes to its group (the 16 buckets that share the
// top 12 bits of their symbol: 4096 places, in sequence within each).
// Then, a group at a time while it stays cached, a counting sort by the
// entry's top bits (its bucket within the group and the top of its key:
// about half an entry a slot) and an insertion sort finish it.
void scatter_groups(const uint16_t* T, uint32_t n, wide* E, const uint32_t* sizes, key_shape k)
{
    uint32_t to[groups];
    for (uint32_t g = 0, sum = 0; g < groups; ++g) {
        to[g] = sum;
        sum += sizes[g];
    }
    each_lms_from_right(T, n, [&](uint32_t j) { E[to[T[j] >> group_shift]++] = entry_of(T, n, j, k); });
}

// The sizes of the groups into sizes; returns the largest.
uint32_t group_sizes(const uint32_t* lms_count, uint32_t* sizes)
{
    uint32_t most = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        uint32_t z = 0;
        for (uint32_t b = 0; b < (1u << group_shift); ++b)
            z += lms_count[(g << group_shift) + b];
        sizes[g] = z;
        most = std::max(most, z);
    }
    return most;
}

// Slots of the counting sort: the top bits of an entry, at least two
// slots an entry, at most 2^max_slot_bits.
constexpr uint32_t max_slot_bits = 13;

inline uint32_t slot_bits(uint32_t z)
{
    uint32_t b = 32 - static_cast<uint32_t>(__builtin_clz(2 * z | 1));
    return std::clamp(b, group_shift, max_slot_bits);
}

// Group E[0..z) sorted into X[0..z). False where a slot holds far more
// than its share (not noise: insertion would take too long).
bool sort_group(const wide* E, uint32_t z, wide* X)
{
    uint32_t bits = slot_bits(z), shift = 64 - bits, slots[1u << max_slot_bits];
    std::fill(slots, slots + (1u << bits), 0u);
    for (uint32_t i = 0; i < z; ++i)
        ++slots[E[i] >> shift];
    uint32_t sum = 0, most = 0;
    for (uint32_t v = 0; v < (1u << bits); ++v) {
        uint32_t here = slots[v];
        most = std::max(most, here);
        slots[v] = sum;
        sum += here;
    }
    if (most > std::max(32u, 4 * (z >> bits)))
        return false;
    for (uint32_t i = 0; i < z; ++i) {
        uint64_t e = E[i];
        X[slots[e >> shift]++] = e;
    }
    insertion_sort(X, z);
    return true;
}

// Group by group: sorted into X, ties settled, positions written to
// SA[start..): below the group's entries and above the last group's (the
// group's entries are all read first).
bool sort_groups(const uint16_t* T, uint32_t n, uint32_t* SA, wide* E, wide* X, const uint32_t* sizes,
                 int64_t& budget)
{
    uint32_t start = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        uint32_t z = sizes[g];
        if (!sort_group(E + start, z, X) || !settle_ties(T, n, X, z, budget))
            return false;
        for (uint32_t i = 0; i < z; ++i)
            SA[start + i] = pos_of(X[i]);
        start += z;
    }
    return true;
}

// sort_groups on a team: each thread sorts the groups it claims (in runs
// of groups_a_claim) through a scratch of its own above the entries,
// X + w * group_most, and puts them back in place; then the positions are
// written in order over the entries (position i lands in bytes an entry at
// or below i held, already read). The ties' budget is shared: a group
// settles its ties under what is left when it starts, and what it spent
// comes off after. A group's compares do not depend on the budget until it
// runs out, so where one thread's groups spend at most the budget no group
// here meets its limit, and where they spend more, the team's total goes
// below zero too: the same answer as one thread, with at most threads
// times the budget spent. Dropped where any group fails.
constexpr uint32_t groups_a_claim = 16;

bool sort_groups_team(const uint16_t* T, uint32_t n, uint32_t* SA, wide* E, wide* X, uint32_t m,
                      const uint32_t* sizes, uint32_t group_most, uint32_t threads, int64_t budget,
                      const forward_plan& plan)
{
    uint32_t first[groups + 1];
    for (uint32_t g = 0, sum = 0; g <= groups; ++g) {
        first[g] = sum;
        sum += g < groups ? sizes[g] : 0;
    }
    std::atomic<int64_t> left{budget};
    std::atomic<bool> failed{false};
    team_for(plan, threads, groups / groups_a_claim, [&](uint32_t b, uint32_t w) {
        wide* own = X + size_t{w} * group_most;
        for (uint32_t g = b * groups_a_claim; g < (b + 1) * groups_a_claim; ++g) {
            if (failed.load(std::memory_order_relaxed))
                return;
            uint32_t z = sizes[g];
            int64_t mine = left.load(std::memory_order_relaxed), start = mine;
            bool ok = sort_group(E + first[g], z, own) && settle_ties(T, n, own, z, mine);
            left.fetch_sub(start - mine, std::memory_order_relaxed);
            if (!ok || left.load(std::memory_order_relaxed) < 0) {
                failed.store(true, std::memory_order_relaxed);
                return;
            }
            // Bytes, not std::copy: the entries may sit on 4-byte
            // boundaries, and a copy of uint64_t* may assume 8.
            std::memcpy(E + first[g], own, size_t{z} * sizeof(wide));
        }
    });
    if (failed.load())
        return false;
    for (uint32_t i = 0; i < m; ++i)
        SA[i] = pos_of(E[i]);
    return true;
}

// The threads the group sorts take: a team where plan and the size allow
// (pass_threads), fewer where SA's room above the entries holds fewer
// scratches (2 * group_most slots each).
uint32_t group_threads(uint32_t n, uint32_t m, uint32_t group_most, const forward_plan& plan)
{
    uint32_t t = pass_threads(plan, m);
    uint64_t room = n - 2 * uint64_t{m};
    return static_cast<uint32_t>(std::min<uint64_t>(t, room / (2 * uint64_t{std::max(group_most, 1u)})));
}

// Counts the LMS positions by bucket into lms_count; returns their number.
uint32_t count_lms(const uint16_t* T, uint32_t n, uint32_t* lms_count)
{
    std::fill(lms_count, lms_count + level0_k, 0u);
    uint32_t m = 0;
    each_lms_from_right(T, n, [&](uint32_t j) {
        ++lms_count[T[j]];
        ++m;
    });
    return m;
}

}  // namespace

bool direct_lms_sort(const uint16_t* T, uint32_t n, const uint32_t* cnt, uint32_t* SA, uint32_t* heads,
                     uint32_t* lms_count, uint32_t& m, const forward_plan& plan)
{
    if (n < 64 || !counts_flat(n, cnt) || !sample_unique(T, n))
        return false;
    double t = BWT16_PHASE_START();
    m = count_lms(T, n, lms_count);
    uint32_t* sizes = heads;
    uint32_t group_most = group_sizes(lms_count, sizes);
    // The entries take SA[0..2m), a group the slots above.
    if (m == 0 || 2 * uint64_t{m} + 2 * uint64_t{group_most} > n)
        return false;
    BWT16_COUNT(sorter, uint64_t{n} + 2 * uint64_t{m});
    wide* E = reinterpret_cast<wide*>(SA);
    scatter_groups(T, n, E, sizes, shape_of(cnt));
    t = BWT16_PHASE_END(phase_seed1, t);
    int64_t budget = tie_budget(n);
    wide* X = reinterpret_cast<wide*>(SA + 2 * m);
    uint32_t threads = group_threads(n, m, group_most, plan);
    bool done = threads > 1 ? sort_groups_team(T, n, SA, E, X, m, sizes, group_most, threads, budget, plan)
                            : sort_groups(T, n, SA, E, X, sizes, budget);
    BWT16_PHASE_END(phase_reduced, t);
    if (done)
        BWT16_COUNT(direct_sorted, 1);
    else
        BWT16_COUNT(direct_dropped, 1);
    return done;
}

}  // namespace bwt16::detail
