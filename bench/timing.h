#pragma once
// What the racing benchmarks share: the median of their rounds, and tables
// allocated as the forward allocates its own and touched before any clock
// starts, so that no round pays for first faults.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "symbolfile/tables.h"

namespace bench {

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// count entries from the product's allocator, zeroed; exits if refused.
template <class T>
bwt16::detail::table<T> touched_table(size_t count)
{
    bwt16::detail::table<T> t = bwt16::detail::alloc_table<T>(count);
    if (!t) {
        std::fprintf(stderr, "table of %zu bytes refused\n", count * sizeof(T));
        std::exit(1);
    }
    std::memset(t.get(), 0, count * sizeof(T));
    return t;
}

}  // namespace bench
