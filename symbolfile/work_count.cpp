#include "symbolfile/work_count.h"

namespace bwt16::detail {

#ifdef BWT16_COUNT_WORK
work_counters work_count;
#endif

}  // namespace bwt16::detail
