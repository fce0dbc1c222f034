#pragma once
// Level 0's plain passes on a team of threads: the symbol counts, the LMS
// seeds, the names and the last column. Each thread takes a contiguous
// block of the text (or of the table); where a position depends on the
// blocks before it, the blocks count first and a prefix sum of their
// counts tells each block where it starts, so the result is exactly the
// one-thread pass's, whatever the team.

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "bwt16/induce.h"
#include "bwt16/parallel_scan.h"
#include "bwt16/workers.h"

namespace bwt16::detail {

// The fewest symbols a thread of the plain passes takes by default. The
// passes start their threads about 20 times a forward, 0.1 ms or more
// each time on four threads, against the 3-4 ns a symbol they save on
// large inputs: at 256 Ki symbols a thread the team lost to one thread on
// inputs up to 4 MiB, and at 1 Mi it merely tied at 8 MiB.
constexpr uint32_t default_pass_block = uint32_t{1} << 21;

// The threads a plain pass over n items takes under plan: plan.threads,
// at most one for every plan.pass_block items (default_pass_block where
// 0), at least 1. Starts nothing.
inline uint32_t pass_threads(const forward_plan& plan, uint32_t n)
{
    uint32_t floor = plan.pass_block != 0 ? plan.pass_block : default_pass_block;
    uint32_t t = std::min({plan.threads, n / floor, max_forward_threads});
    return std::max(t, 1u);
}

// The first item of block b of `blocks` equal blocks of n items.
inline uint32_t block_lo(uint32_t n, uint32_t blocks, uint32_t b)
{
    return static_cast<uint32_t>(uint64_t{n} * b / blocks);
}

// Calls body(b, w) once for every block b < blocks, on up to `threads`
// threads (the caller's included), each block on one of them; w < threads
// names the thread, for scratch of its own. A thread the system refuses
// means the others take its blocks. plan.pass_team, where given, keeps the
// largest team so far. Returns when every block is done.
template <class Body>
void team_for(const forward_plan& plan, uint32_t threads, uint32_t blocks, Body&& body)
{
    std::atomic<uint32_t> next{0}, ids{0};
    auto work = [&] {
        uint32_t w = ids.fetch_add(1, std::memory_order_relaxed);
        for (uint32_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < blocks;)
            body(b, w);
    };
    run_team(
        std::min(threads, blocks),
        [&](uint32_t team) {
            if (plan.pass_team)
                *plan.pass_team = std::max(*plan.pass_team, team);
            work();
        },
        work);
}

// Suffix types at the blocks' right edges. A block's LMS positions depend
// on the type of the position after it, which a run of one symbol carries
// in from the right: each block looks no further than the next block, and
// a run through a whole block takes its type from the edge after it.
// s_top[b] receives s(hi - 1) for block b = [lo, hi) of `blocks` equal
// blocks of T[0..n) (1: S-type), 0 for the last block (n - 1 is L-type).
// Threads as team_for; blocks at most max_forward_threads. For level 0's
// symbols and for a reduced level's names alike.
void lms_block_tops(const uint16_t* T, uint32_t n, uint32_t blocks, uint32_t threads,
                    const forward_plan& plan, uint8_t* s_top);
void lms_block_tops(const uint32_t* T, uint32_t n, uint32_t blocks, uint32_t threads,
                    const forward_plan& plan, uint8_t* s_top);

// Calls visit(j) for every LMS position j in [lo, hi) (hi > lo), from the
// right, given s_top = s(hi - 1): what each_lms_from_right visits there,
// in its order, 64 positions at a time where the block has them.
template <class Char, class Visit>
void each_lms_in(const Char* T, uint32_t lo, uint32_t hi, uint64_t s_top, Visit&& visit)
{
    uint32_t top = hi - 1, stop = std::max(lo, 1u);
    for (; top >= 64 && top >= stop + 63; top -= 64) {
        uint64_t less, equal;
        induce::compare_block(T, top - 64, less, equal);
        uint64_t G = induce::reverse_bits(less), X = G | induce::reverse_bits(equal);
        uint64_t partial = G + X, sum = partial + s_top;
        uint64_t carry_out = (partial < G) | (sum < partial);
        uint64_t S = ((sum ^ G ^ X) >> 1) | (carry_out << 63);
        uint64_t lms = ((S << 1) | s_top) & ~S;
        while (lms) {
            visit(top - static_cast<uint32_t>(__builtin_ctzll(lms)));
            lms &= lms - 1;
        }
        s_top = S >> 63;
    }
    for (uint32_t i = top; i-- > stop - 1;) {
        uint64_t s = T[i] < T[i + 1] || (T[i] == T[i + 1] && s_top);
        if (s_top && !s)
            visit(i + 1);
        s_top = s;
    }
}

// The symbol counts of T[0..n) into buckets[0..65536), as count_level0
// gives them; buckets[65536..131072) is scratch (what it holds after is
// undefined). One table of counters, whose 256 KiB stay in the second-level
// cache where one for each parity would fill it, and runs eight symbols to
// an add, as one symbol's counter would make each increment wait on the
// last. Threads: with plan.threads > 1 and n large enough, team_count's
// team, with the same result; else one, and no memory of its own.
void count_symbols(const uint16_t* T, uint32_t n, uint32_t* buckets, const forward_plan& plan = {});

// The symbols of a block of count_symbols_with_mins' least symbols.
constexpr uint32_t min_block = 256;

// count_symbols on one thread, and with it the least symbol of each block
// of min_block symbols: mins[b] = the least of T[b * min_block..(b + 1) *
// min_block) (cut at n) for b < ceil(n / min_block), in the same pass. The
// least rotation's search then reads only the blocks that hold the least
// symbol, not the whole sequence again. No memory of its own.
void count_symbols_with_mins(const uint16_t* T, uint32_t n, uint32_t* buckets, uint16_t* mins);

// count_symbols_with_mins on a team of up to pass_threads(plan, n) threads,
// with its result: each block (whole blocks of mins) counted into a table
// of its own (256 KiB a block but the first, whose table is buckets,
// allocated for the call), then summed. Returns false, having changed
// nothing, where the pass takes one thread or the tables are refused.
bool team_count_with_mins(const uint16_t* T, uint32_t n, uint32_t* buckets, uint16_t* mins,
                          const forward_plan& plan);

// count_level0 on a team of up to pass_threads(plan, n) threads, with its
// result (the counts in buckets[0..65536), those at odd positions in
// buckets[65536..131072)): each block counted into tables of its own (two,
// for even and odd positions: 512 KiB a block; the first block's are
// buckets, the others' allocated for the call), then summed. Returns false, having changed nothing, where the pass takes
// one thread or the tables are refused.
bool team_count(const uint16_t* T, uint32_t n, uint32_t* buckets, const forward_plan& plan);

// S[i] = the low 16 bits of P[i] for i < n, on a team as team_count's
// (no memory of its own); false, having changed nothing, where the pass
// takes one thread.
bool team_low_halves(uint16_t* S, const uint32_t* P, uint32_t n, const forward_plan& plan);

// w[0..p) rotated left by s (0 < s < p) on a team as team_count's, through
// spare (room for p symbols): the rotated sequence is written there, then
// copied back. False, having changed nothing, where the pass takes one
// thread.
bool team_rotate_left(uint16_t* w, uint32_t p, uint32_t s, uint16_t* spare, const forward_plan& plan);

}  // namespace bwt16::detail
