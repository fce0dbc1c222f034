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

// Largest symbol count the format holds: a table of 4-byte entries must
// fit 32-bit sizes.
constexpr uint32_t max_symbols = (uint32_t{1} << 30) - 1;

enum class result {
    ok = 0,
    size_mismatch,  // the output or work span has the wrong length
    too_long,       // 2^30 symbols or more: past the format's 32-bit sizes
    index_range,    // primary index outside 0..n-1 (n >= 1)
    no_memory,      // a work table could not be allocated
};

}  // namespace bwt16
