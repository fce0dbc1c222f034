#pragma once
// Inputs on which half the positions start an LMS substring and names
// repeat: the reduced problems' buckets then don't fit in the free part of
// the position table. Shared by the tests and the benchmarks.
// Deterministic for a given seed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

// (small key, large value) records, each written twice: the list of n/4
// records, then the same records in a shuffled order.
std::vector<uint16_t> interleaved_pairs(size_t n, uint32_t seed);

// A stereo recording, left and right samples in turn, the right channel
// the inverted left.
std::vector<uint16_t> inverted_stereo(size_t n, uint32_t seed);

// A low and a high symbol in turn, each drawn from 256 values.
std::vector<uint16_t> low_high(size_t n, uint32_t seed);

// Distinct (low, high) pairs, with one (low, high, low) triple copied over
// another once.
std::vector<uint16_t> distinct_pairs(size_t n, uint32_t seed);

// Low and high symbols in turn, the low ones graded by the trailing zeros
// of their pair's index, so that every level of the recursion again has
// half its positions LMS; the high ones random, a block of them copied so
// that names repeat at every level.
std::vector<uint16_t> deep(size_t n, uint32_t seed);

// Uniform random symbols whose first third is copied over the second.
std::vector<uint16_t> copied_third(size_t n, uint32_t seed);

// The families by name: interleaved, stereo, low_high, distinct_pairs,
// deep, copied_third. Empty for another name.
std::vector<uint16_t> family(const std::string& name, size_t n, uint32_t seed);
extern const char* const family_names[6];

}  // namespace test
