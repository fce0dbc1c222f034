#pragma once
// Work counters for the tests' complexity guards: symbols compared, entries
// touched, steps taken. Compiled in only where BWT16_COUNT_WORK is defined
// (a library copy that only the tests link), so that a guard fails the same
// way on every machine while the product pays nothing.

#include <cstdint>

namespace bwt16 {

struct work_counters {
    uint64_t prelude;    // least rotation and period: symbols compared
    uint64_t sorter;     // suffix sorter: entries scanned and placed
    uint64_t selection;  // row of rotation 0: scan steps and tree nodes
    uint64_t reference;  // the rotation quicksort: symbols compared
    uint64_t in_place;   // reduced problems sorted without bucket arrays: their lengths
    uint64_t tables;     // tables allocated (table_alloc calls)
};

#ifdef BWT16_COUNT_WORK
extern work_counters work_count;
#define BWT16_COUNT(field, amount) (::bwt16::work_count.field += (amount))
#else
#define BWT16_COUNT(field, amount) ((void)0)
#endif

}  // namespace bwt16
