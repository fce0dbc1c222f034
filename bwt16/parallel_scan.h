#pragma once
// Level 0's final induced scans, the last column's, on several threads
// with the result of the one-thread scans (block-parallel induced sorting,
// after Labeit, Shun and Blelloch, "Parallel lightweight wavelet tree,
// suffix array and FM-index construction", 2017).

#include <cstdint>

namespace bwt16::detail {

// How a forward spreads its work: the most threads, the caller's included
// (1: the caller alone), and the slots of the position table that a block
// of the parallel scans covers (0: sized from the threads, within the
// 1 MiB a worker may add to the forward's memory). Tests set small blocks,
// and may ask through `team` for the threads the parallel scans ran on (1:
// the one-thread scans ran instead), and through `team_stores` for how
// many of the scans' stores were deferred past the next block and made by
// the team, through `near_stores` for how many the scans made into the
// next block while it was read ahead, and through `alone_blocks` for how
// many blocks the caller's thread scanned alone, as the one-thread scan
// does (the three set where `team` is set above 1). With `cycle_ways` the blocks take the three ways (alone,
// the team without and with read-ahead) in a fixed turn that passes from
// each way to each, in place of the ways the timings choose.
struct forward_plan {
    uint32_t threads = 1;
    uint32_t block = 0;
    uint32_t* team = nullptr;
    uint64_t* team_stores = nullptr;
    uint64_t* alone_blocks = nullptr;
    bool cycle_ways = false;
    uint64_t* near_stores = nullptr;
    // Level 0's plain passes (team_passes.h): the fewest symbols a thread
    // of theirs takes (0: the default floor, below which a pass stays on
    // one thread; tests set 1 for blocks of a few symbols), and, where
    // given, the most threads a pass ran on (1: every pass ran alone).
    uint32_t pass_block = 0;
    uint32_t* pass_team = nullptr;
    // The fewest threads the parallel scans run on: with fewer (asked for,
    // or started), the one-thread scans run. On two threads one other
    // thread cannot read ahead a block's random symbols in the time the
    // block's scan takes, so the team never paid there. Tests set 2.
    uint32_t scan_team_min = 3;
    // Where given, the most threads a plain pass of the levels below the
    // first ran on (1: every such pass ran alone); they take the same
    // floor as level 0's, pass_block.
    uint32_t* reduced_team = nullptr;
    // The fewest threads on which the final scans go split (see
    // split_column_scans) rather than as the team of parallel_column_scans;
    // where given, the blocks the split scans ran (both scans') and the
    // blocks of those that needed a walk.
    uint32_t split_team_min = 4;
    // The most and the fewest symbols in 4096, sampled evenly, that repeat
    // the next one for the scans to go split (4096 and 0: whatever the
    // input).
    uint32_t split_repeats_max = 512;
    uint32_t split_repeats_min = 16;
    // The most symbols in 4096, sampled evenly, that repeat the next one
    // for the team of look-aheads to take the scans (4096: whatever the
    // input). Where more do, as in audio with its silence, the one-thread
    // scans, which skip the slots whose column their L-scan wrote, are
    // the faster.
    uint32_t team_repeats_max = 4096 / 3;
    uint64_t* split_blocks = nullptr;
    uint64_t* walked_blocks = nullptr;
    // Where given, how many of the split scans' stores were made while the
    // next block was read.
    uint64_t* late_stores = nullptr;
    // The fewest symbols, and the most in 4096 sampled evenly that repeat
    // the next one, for the one-thread S-scan by parts to place its LMS
    // suffixes with their column symbol in hand (suffix_sort.cpp,
    // column_s_entry); tests set 0 and 4096: whatever the input.
    uint32_t lms_mark_min = 1u << 24;
    uint32_t lms_mark_repeats_max = 4096 / 3;
    // Stage 1's naming L-scan split (split_name_l): the fewest threads on
    // which it goes split (fewer: the one-thread scan), on the inputs whose
    // runs the final scans' bounds above let go split; the slots a block
    // covers (0: 16 Ki a thread); where given, the blocks it ran split.
    uint32_t name_split_team_min = 4;
    uint32_t name_block = 0;
    uint64_t* name_split_blocks = nullptr;
    // Whether it goes split also where one bucket holds more than
    // n / plan.threads slots (tests).
    bool name_split_any_buckets = false;
};

// The slots a block covers under plan: plan.block, or 24 Ki for each
// thread, so that the three blocks' look-aheads (8 bytes a slot, 576 KiB
// a thread) and the team's other scratch stay under 1 MiB a thread, also
// where the look-aheads' table is rounded up to whole huge pages.
uint32_t scan_block(const forward_plan& plan);

// The final L-type and S-type scans of level 0 over T[0..n) (n >= 2), as
// the one-thread pair does them: SA comes seeded with the sorted LMS
// suffixes at their bucket tails (every other slot empty); on return
// SA[i] holds, in its low 16 bits, the symbol before the i-th suffix (and
// the same mark above them as the one-thread scans), and row
// the slot of suffix t0 (left as it came when t0 is never placed by a scan,
// as the one-thread pair does). cnt holds T's 65,536 symbol counts; B
// (2 x 65,536 entries): the first half is scratch for the bucket
// pointers, the second holds each bucket's count of seeds, read only.
//
// Threads: the caller's, and up to plan.threads - 1 started for the call.
// The caller's thread runs the scans block by block in order, moving the
// bucket pointers, but makes only the stores that land inside the block
// or the next one; the others it lists. While a block is scanned, the
// other threads make the stores the block before it listed, then read
// ahead, for each slot of the next block, the symbols its entry needs (the
// random reads of T), which the scan then takes in place of reading T (an
// entry placed after its slot was read is taken from T). Where the team does not pay (the scan's
// reads hit the caches, or it places nearly everything inside its own
// block), blocks go as the one-thread scan does: the caller's thread alone
// makes every store, the other threads asleep; a few blocks in every 64
// are timed each way to choose.
// Memory: three blocks of 8-byte look-aheads, allocated for the call; the
// deferred stores are listed over look-aheads the scan has taken.
// Where split_column_scans takes the call (below), the scans go that way
// instead, with the same result.
// Returns false, having changed nothing, when plan.threads is below 2 or
// plan.scan_team_min, when the scans do not go split and more than
// plan.team_repeats_max of 4096 sampled symbols repeat the next, when fewer
// threads than those could be started or the look-aheads were refused: the
// caller then runs the one-thread scans.
bool parallel_column_scans(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                           uint32_t* B, uint32_t t0, uint32_t& row, const forward_plan& plan);

// The same scans, with the result of the one-thread pair, on up to
// plan.threads threads (the caller's included), with every thread's share
// of the random reads and of the random stores alike. The scans go block
// by block (plan.block slots, or 16 Ki a thread), each block in three
// steps with the team meeting between them:
// - read: each thread first makes its far stores of the block before
//   (below), then takes pieces of the block (a quarter of a thread's
//   share each) as they come and, for each slot that holds its final
//   entry, reads the symbols the entry needs and lists the record of the
//   suffix it induces (the S-scan also writes the slot's last-column
//   symbol). A record is internal when its bucket's pointer lies inside
//   the block, so that it may land there; it is far when its bucket lies
//   wholly past the next block's buckets (ahead of them in the L-scan,
//   behind them in the S-scan), near otherwise.
// - walk (one thread, only where some record is internal): in slot order,
//   the internal records and the slots the walk itself fills are placed;
//   the latter's external records are listed in slot order.
// - place: each thread takes every near external record of a set of
//   buckets of its own (cut once a scan by the entries the buckets
//   receive), in slot order, so that each bucket's stores come in the
//   one-thread order, and stores it; the far ones, which can land neither
//   in this block nor the next, it stores in the same order during the
//   next block's read, from the lists the block's read left (kept a block
//   longer: the lists by owner alternate between even and odd blocks).
// Memory: 3 lists of 8 bytes and 12 bytes of the walk's list a slot of a
// thread's share, and 256 KiB of bucket pointers a thread (832 KiB a
// thread by default), with 1 MiB of tables, allocated for the call. Returns false, having changed nothing, where
// plan.threads or the threads started are below plan.split_team_min (or
// 2), where more than plan.split_repeats_max or fewer than
// plan.split_repeats_min in 4096 sampled symbols repeat the next, or the
// memory is refused.
bool split_column_scans(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt,
                        uint32_t* B, uint32_t t0, uint32_t& row, const forward_plan& plan);

// Stage 1's naming L-scan of level 0 over T[0..n) (n >= 2), with the
// one-thread scan's result (suffix_sort.cpp, level0_name_l): SA comes with
// the LMS seeds at their bucket tails, with their boundaries, and every
// other slot empty; on return every L-type suffix is placed with its
// boundary and before_s bits, and BX (2 x 65,536 entries: each bucket's
// pointer and its last inducer's class) is left as that scan leaves it.
// cnt holds T's symbol counts.
// Threads: the caller's and up to plan.threads - 1 started for the call,
// in the final scans' split form (split_column_scans): block by block, all
// threads read, one walks the records that land in their own block, each
// thread stores those of its own buckets; each record carries its
// inducer's class as far as its piece's read knows it, and the owner
// completes it (split_name.cpp).
// Memory: 52 bytes a slot of a thread's share of a block (16 Ki slots by
// default: 832 KiB a thread), with 1.2 MiB of tables (the owners' bucket
// pointers and classes among them), allocated for the call.
// Returns false, having changed nothing, where plan.threads or the threads
// started are below plan.name_split_team_min (or 2), where more than
// plan.split_repeats_max or fewer than plan.split_repeats_min in 4096
// sampled symbols repeat the next, where a bucket holds more than
// n / plan.threads slots (unless plan.name_split_any_buckets), or the
// memory is refused: the caller then runs the one-thread scan.
bool split_name_l(const uint16_t* T, uint32_t n, uint32_t* SA, const uint32_t* cnt, uint32_t* BX,
                  const forward_plan& plan);

}  // namespace bwt16::detail
