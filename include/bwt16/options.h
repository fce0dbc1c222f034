#pragma once
// Settings of one call of a transform, for the overloads that take them.

#include "bwt16/result.h"

namespace bwt16 {

struct options {
    // Most threads the call runs on, the caller's own included: 1 starts
    // no thread, k starts at most k - 1. 0, the default, lets the call
    // choose: the forward from 32 Mi symbols on as many threads as the
    // process's cores (at most 8) where it has at least 4, else on the
    // caller's thread alone; the inverse on at most 8 threads, as many as
    // the process's cores. A cap of k >= 2 lets the forward run parts of
    // its sort on up to k threads (at most 8, as many as the process's
    // cores). A cap above
    // what the call would choose changes nothing. The output is the same
    // under any cap.
    unsigned threads = 0;
};

}  // namespace bwt16
