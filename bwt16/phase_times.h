#pragma once
// Per-phase timers of the forward transform, for profiling: compiled in only
// where BWT16_PHASE_TIMES is defined (a library copy that only the
// benchmarks link), so that the product pays nothing. Each phase adds its
// wall time to phase_seconds; a caller clears them before a run and reads
// them after. Single thread.

#include <cstdint>

namespace bwt16::detail {

enum phase_id : int {
    phase_rotation,      // least rotation and period
    phase_seed1,         // stage 1: LMS seeds at bucket tails
    phase_induce_l1,     // stage 1: L-type scan
    phase_induce_s1,     // stage 1: S-type scan
    phase_compact,       // LMS entries gathered in substring order (level 0:
                         // during its stage-1 S-scan, so about nothing)
    phase_name,          // LMS substrings named, names in text order
    phase_reduced,       // the reduced problem, all levels below
    phase_seed3,         // stage 3: LMS positions seeded in exact order
    phase_induce_l3,     // stage 3: L-type scan
    phase_induce_s3,     // stage 3: S-type scan
    phase_last_column,   // last column and primary index from the order
    phase_count
};

inline constexpr const char* phase_names[phase_count] = {
    "rotation", "seed1", "induce_l1", "induce_s1", "compact", "name",
    "reduced", "seed3", "induce_l3", "induce_s3", "last_column"};

#ifdef BWT16_PHASE_TIMES
extern double phase_seconds[phase_count];
double phase_clock();
// Adds the time since `start` to phase `id` and returns the time now, so
// that consecutive phases chain: t = BWT16_PHASE_END(phase_x, t).
#define BWT16_PHASE_START() ::bwt16::detail::phase_clock()
#define BWT16_PHASE_END(id, start)                                   \
    [&] {                                                            \
        double phase_now_ = ::bwt16::detail::phase_clock();                  \
        ::bwt16::detail::phase_seconds[id] += phase_now_ - (start);          \
        return phase_now_;                                           \
    }()
#else
#define BWT16_PHASE_START() 0.0
#define BWT16_PHASE_END(id, start) ((void)(id), (start))
#endif

}  // namespace bwt16::detail
