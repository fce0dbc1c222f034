/*
 * Builds vectors of 16-bit symbols from a size and a seed. Five generators alternate small and
 * large values, so about half the positions are local minima, then repeat some of the content;
 * copied_third repeats a block of plain random symbols instead. Each call seeds its own engine, so
 * calls share no state, but reordering the draws inside a generator changes its output. family
 * picks a generator by name.
 */
#include "families.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace test {

using symbols = std::vector<uint16_t>;

// Each entry needs a matching branch in family, or a loop over the names gets an empty input
// without an error.
const char* const family_names[6] = {"interleaved", "stereo",  "low_high",
                                     "distinct_pairs", "deep", "copied_third"};

symbols interleaved_pairs(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    // A record takes two symbols and is written twice, so up to three symbols at the end stay
    // zero.
    size_t records = n / 4;
    symbols s(n, 0);
    for (size_t r = 0; r < records; ++r) {
        s[2 * r] = static_cast<uint16_t>(rng() % 64);
        s[2 * r + 1] = static_cast<uint16_t>(0x8000 | rng());
    }
    // The second time in another order, so that the whole is not periodic.
    std::vector<uint32_t> order(records);
    for (uint32_t r = 0; r < records; ++r)
        order[r] = r;
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t r = 0; r < records; ++r) {
        s[2 * (records + r)] = s[2 * order[r]];
        s[2 * (records + r) + 1] = s[2 * order[r] + 1];
    }
    return s;
}

symbols inverted_stereo(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 30.0);
    symbols s(n);
    double phase = 0;
    for (size_t i = 0; i + 1 < n; i += 2) {
        phase += 0.013 + 0.002 * std::sin(static_cast<double>(i) * 1e-5);
        double x = 6000 * std::sin(phase) + 2000 * std::sin(3.1 * phase) + noise(rng);
        auto v = static_cast<int16_t>(std::lround(std::clamp(x, -32768.0, 32767.0)));
        s[i] = static_cast<uint16_t>(v);
        // The complement flips the top bit, so each pair has one symbol below 0x8000 and one
        // above: 5 gives 5, 0xFFFA, and -6 gives 0xFFFA, 5.
        s[i + 1] = static_cast<uint16_t>(~static_cast<uint16_t>(v));
    }
    if (n % 2)
        s[n - 1] = 0;
    return s;
}

symbols low_high(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    symbols s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<uint16_t>(i % 2 ? 0xFF00 | (rng() & 0xFF) : rng() & 0xFF);
    return s;
}

symbols distinct_pairs(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    size_t pairs = n / 2;
    // Pair i is (i mod 2^15, 2^15 + i / 2^15), scrambled by an odd
    // multiplier modulo 2^30 so that neighbours are unrelated: all distinct.
    uint32_t mul = (rng() | 1) & 0x3FFFFFFF;
    symbols s(n, 0);
    for (size_t i = 0; i < pairs; ++i) {
        uint32_t x = static_cast<uint32_t>(i * mul) & 0x3FFFFFFF;
        s[2 * i] = static_cast<uint16_t>(x & 0x7FFF);
        // The upper 15 bits of x go here: x = 0x8001 gives the pair 1, 0x8001.
        s[2 * i + 1] = static_cast<uint16_t>(0x8000 | (x >> 15));
    }
    // With 4 or 5 pairs the last modulus would be zero. With 8, to is 8 or 10, so the copy ends by
    // 13 of 16; even offsets keep low and high in turn.
    if (pairs >= 8) {
        size_t from = 2 * (rng() % (pairs / 2)), to = 2 * (pairs / 2 + rng() % (pairs / 2 - 2));
        std::copy(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(from + 3),
                  s.begin() + static_cast<long>(to));
    }
    return s;
}

symbols deep(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    size_t pairs = n / 2;
    symbols s(n, 0);
    for (size_t i = 0; i < pairs; ++i) {
        // Index 0 takes the cap, as the builtin is undefined for zero. Pairs 0, 1, 2, 4 get low
        // symbols 24, 64, 63, 62.
        int zeros = i == 0 ? 40 : std::min(40, __builtin_ctzll(i));
        s[2 * i] = static_cast<uint16_t>(64 - zeros);
        s[2 * i + 1] = static_cast<uint16_t>(0x8000 | rng());
    }
    // The high symbols of the first quarter's pairs again in the second
    // quarter, at an offset that is a power of two: the low symbols there
    // match, so the copy's substrings repeat at every level it spans.
    size_t block = 1;
    while (block * 8 <= pairs)
        block *= 2;
    // For 100 pairs block is 16, so pairs 16 to 31 take the high symbols of pairs 0 to 15. The
    // second condition matters below two pairs.
    for (size_t i = 0; i < block && 2 * block <= pairs; ++i)
        s[2 * (block + i) + 1] = s[2 * i + 1];
    return s;
}

symbols copied_third(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    symbols s(n);
    for (auto& x : s)
        x = static_cast<uint16_t>(rng());
    size_t third = n / 3;
    // The target starts where the source ends, so they never overlap.
    std::copy(s.begin(), s.begin() + static_cast<long>(third), s.begin() + static_cast<long>(third));
    return s;
}

symbols family(const std::string& name, size_t n, uint32_t seed)
{
    if (name == "interleaved")
        return interleaved_pairs(n, seed);
    if (name == "stereo")
        return inverted_stereo(n, seed);
    if (name == "low_high")
        return low_high(n, seed);
    if (name == "distinct_pairs")
        return distinct_pairs(n, seed);
    if (name == "deep")
        return deep(n, seed);
    if (name == "copied_third")
        return copied_third(n, seed);
    return {};
}

}  // namespace test
