#pragma once
// BWT16_ASSERT states an invariant the code relies on and checks it in the
// test, fuzz and library-check builds (BWT16_CHECKS), where a broken one
// should stop the run at once rather than give a wrong transform later.
// In Release it costs nothing.

#ifdef BWT16_CHECKS
#include <cstdio>
#include <cstdlib>
#define BWT16_ASSERT(cond)                                                                    \
    ((cond) ? (void)0                                                                         \
            : (std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond), \
               std::abort()))
#else
#define BWT16_ASSERT(cond) ((void)0)
#endif
