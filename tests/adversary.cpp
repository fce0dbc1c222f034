#include "adversary.h"

#include <algorithm>
#include <numeric>
#include <random>

#include "bwt16/quicksort.h"
#include "reference/reference.h"

namespace test {

std::vector<uint32_t> killer_ranks(uint32_t p, uint32_t k)
{
    constexpr uint32_t gas = UINT32_MAX;  // not yet chosen: above every chosen rank
    uint32_t n = p * k;
    std::vector<uint32_t> P(n), rank(p, gas);
    std::iota(P.begin(), P.end(), 0u);
    uint32_t solid = 0, candidate = 0;
    auto freeze = [&](uint32_t c) { rank[c] = solid++; };
    auto cmp = [&](uint32_t x, uint32_t y) {
        uint32_t a = P[x] % p, b = P[y] % p;
        if (a == b)
            return 0;  // copies of one rotation: identical
        if (rank[a] == gas && rank[b] == gas) {
            // Class 0 stays gas to the end, so it ends the greatest.
            if (a == 0)
                freeze(b);
            else if (b == 0)
                freeze(a);
            else
                freeze(a == candidate ? a : b);
        }
        if (rank[a] == gas)
            candidate = a;
        else if (rank[b] == gas)
            candidate = b;
        return rank[a] < rank[b] ? -1 : rank[a] > rank[b] ? 1 : 0;
    };
    bwt16::detail::follow_entry track{0};
    bwt16::detail::quicksort_rotations(P.data(), 0, n - 1, cmp, track);
    for (uint32_t c = 1; c < p; ++c)
        if (rank[c] == gas)
            freeze(c);
    rank[0] = solid;
    return rank;
}

std::vector<uint16_t> killer_input(const std::vector<uint32_t>& ranks, uint32_t k)
{
    std::vector<uint16_t> s;
    s.reserve(ranks.size() * k);
    for (uint32_t j = 0; j < k; ++j)
        for (uint32_t r : ranks)
            s.push_back(static_cast<uint16_t>(r + 1));
    return s;
}

std::vector<uint16_t> lined_up_starts(uint32_t starts, uint32_t step, uint32_t seed)
{
    std::vector<uint16_t> s;
    s.reserve(size_t{starts} * step);
    for (uint32_t p = 0; p < starts; ++p)
        s.push_back(static_cast<uint16_t>(2 * p));
    for (uint32_t k = 0; k < starts; ++k)
        s.insert(s.end(), step - 1, static_cast<uint16_t>(2 * k + 1));
    std::mt19937 rng(seed);
    std::shuffle(s.begin() + starts, s.end(), rng);
    return s;
}

}  // namespace test
