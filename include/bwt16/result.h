#pragma once
// What the in-memory transforms report. They never throw, print or exit; the
// programs turn a result into an exit status.

#if !defined(__cplusplus)
#error "the bwt16 C++ headers need a C++ compiler: from C, include <bwt16/bwt16.h>"
#elif __cplusplus < 202002L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 202002L)
#error "the bwt16 C++ headers need C++20 or later (std::span): compile with -std=c++20 or a later standard, or use the C header <bwt16/bwt16.h>"
#endif

#include <cstdint>

// The library's interface: the only symbols a shared build exports.
#ifndef BWT16_API
#if defined(__GNUC__)
#define BWT16_API __attribute__((visibility("default")))
#else
#define BWT16_API
#endif
#endif

namespace bwt16 {

// Largest symbol count the format holds, 2^30 - 1: a table of 4-byte
// entries must fit 32-bit sizes. Longer spans are too_long.
constexpr uint32_t max_symbols = (uint32_t{1} << 30) - 1;

// What a transform returns. Each function's contract (transform.h,
// inverse_transform.h) says which of these it can return and what its
// outputs hold after each; no function returns a value not listed here.
enum class result {
    ok = 0,         // done: the outputs hold the result
    size_mismatch,  // an output, work or scratch span has a length the
                    // call does not accept
    too_long,       // more than max_symbols symbols: past the format's
                    // 32-bit sizes
    index_range,    // primary index outside 0..n-1 (n >= 1)
    no_memory,      // memory the call needed was refused
};

}  // namespace bwt16
