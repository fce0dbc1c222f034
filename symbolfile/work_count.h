#pragma once
// Work counters for the tests' complexity guards: symbols compared, entries
// touched, steps taken. Compiled in only where BWT16_COUNT_WORK is defined
// (a library copy that only the tests link), so that a guard fails the same
// way on every machine while the product pays nothing.

#include <atomic>
#include <cstdint>

namespace bwt16::detail {

struct work_counters {
    uint64_t prelude;    // least rotation and period: symbols compared
    uint64_t sorter;     // suffix sorter: entries scanned and placed
    uint64_t selection;  // row of rotation 0: scan steps and tree nodes
    uint64_t walk_longest;  // the inverse's interleaved walk: most steps of one chain
    uint64_t in_place;      // reduced problems sorted without bucket arrays: their lengths
    uint64_t tables;        // tables allocated (table_memory calls)
    uint64_t direct_sorted;   // level-0 LMS suffixes sorted directly (noise-like text)
    uint64_t direct_dropped;  // direct attempts dropped for the induced scans
    uint64_t direct_ties;     // their suffix compares on the text past the key
    uint64_t direct_moves;    // their entries moved by insertion after the counting sort
    uint64_t run_levels;      // level-0 S-type slots whose levels went in one go, both S-scans
};

#ifdef BWT16_COUNT_WORK
extern work_counters work_count;
#define BWT16_COUNT(field, amount) (::bwt16::detail::work_count.field += (amount))
// The greatest value seen, from any thread (the inverse's workers).
#define BWT16_COUNT_MAX(field, value) (::bwt16::detail::count_max(::bwt16::detail::work_count.field, (value)))
inline void count_max(uint64_t& field, uint64_t value)
{
    std::atomic_ref<uint64_t> at(field);
    uint64_t seen = at.load(std::memory_order_relaxed);
    while (seen < value && !at.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}
#else
#define BWT16_COUNT(field, amount) ((void)0)
#define BWT16_COUNT_MAX(field, value) ((void)0)
#endif

}  // namespace bwt16::detail
