#pragma once
// McIlroy's adversary ("A Killer Adversary for Quicksort", Software:
// Practice and Experience 29(4), 1999) played against the selection that
// places rotation 0 among identical rotations: for S = w^k, the order of w's
// rotations chosen so that the quicksort's fixed pivot rule does the most
// work while it follows rotation 0.

#include <cstdint>
#include <vector>

namespace test {

// Ranks 0..p-1 of the p rotation classes (positions x with the same
// x mod p), chosen lazily as the quicksort over n = p*k entries compares
// them; class 0, the followed one, is kept the greatest. Costs what the
// quadratic selection costs: about n*p/4 comparisons. Take k odd: for k
// even the first pivot, at n/2, is a copy of rotation 0 itself, and the
// adversary loses its hold (the selection then ends in linear time).
std::vector<uint32_t> killer_ranks(uint32_t p, uint32_t k);

// w^k with w[c] = ranks[c] + 1: distinct symbols, so a rotation's rank
// among w's rotations is its class's rank.
std::vector<uint16_t> killer_input(const std::vector<uint32_t>& ranks, uint32_t k);

// A plain input of starts * step symbols whose transform's single cycle
// passes the first row of every stride of `step` rows in its first `starts`
// steps: walks that start chains at those rows leave all the rest to one
// chain. Position p < starts holds the value 2p, once; the rest are the
// values 2k + 1, step - 1 times each, in an order drawn from `seed`. So the
// rotation at p is alone in its value's rows and sorts to row p * step.
// Every rotation differs (the marks are unique): the transform is a genuine
// one, and its inverse gives this input back. Pre: 1 <= starts <= 32768,
// step >= 1.
std::vector<uint16_t> lined_up_starts(uint32_t starts, uint32_t step, uint32_t seed);

}  // namespace test
