// The tie order, pinned by an oracle that shares no code with the product
// (tie_oracle.h): the product's primary index of periodic inputs against it,
// and against rows that stored files hold.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "bwt16/transform.h"
#include "support.h"
#include "tie_oracle.h"

using namespace test;

namespace {

int32_t product_index(const symbols& s)
{
    symbols last(s.size());
    int32_t index = -1;
    EXPECT_EQ(bwt16::forward_transform(s, last, index), bwt16::result::ok);
    return index;
}

}  // namespace

TEST(tie_order, pinned_indexes_of_periodic_inputs)
{
    // Rows that stored files hold: the short ranges (up to 8) checked by
    // hand against the steps, the longer ones where the quicksort leaves
    // them.
    struct {
        const char* name;
        symbols s;
        int32_t index;
    } cases[] = {
        {"two zeros", symbols(2, 0), 1},
        {"three zeros", symbols(3, 0), 2},
        {"eight zeros", symbols(8, 0), 7},
        {"nine zeros", symbols(9, 0), 0},
        {"ten zeros", symbols(10, 0), 0},
        {"a hundred zeros", symbols(100, 0), 0},
        {"ab ab", repeat({1, 2}, 2), 1},
        {"abc x4", repeat({1, 2, 3}, 4), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oracle_index(c.s), c.index) << c.name << " (oracle)";
        EXPECT_EQ(product_index(c.s), c.index) << c.name;
    }
}

TEST(tie_order, product_matches_the_independent_quicksort_on_periodic_fixtures)
{
    std::vector<std::pair<std::string, symbols>> fixtures;
    for (size_t len = 1; len <= 300; ++len)
        fixtures.push_back({"run of " + std::to_string(len), symbols(len, 7)});
    for (size_t k = 1; k <= 120; ++k)
        fixtures.push_back({"pair x" + std::to_string(k), repeat({0x6162, 0x6364}, k)});
    for (size_t k = 1; k <= 80; ++k)
        fixtures.push_back({"abc x" + std::to_string(k), repeat({'a', 'b', 'c'}, k)});
    // Lyndon words (strictly smaller than each of their rotations), and
    // their rotations, repeated: the fast path's least-rotation shift and
    // the selection both take part.
    for (const symbols& w : {symbols{1, 2}, symbols{1, 1, 2}, symbols{1, 2, 2}, symbols{1, 3, 2, 4},
                             symbols{0, 0, 0xFFFF, 0, 0xFFFF}, symbols{256, 255, 255}}) {
        for (size_t k = 2; k <= 50; ++k) {
            fixtures.push_back({"lyndon x" + std::to_string(k), repeat(w, k)});
            symbols r(w.begin() + 1, w.end());
            r.push_back(w[0]);
            fixtures.push_back({"rotated lyndon x" + std::to_string(k), repeat(r, k)});
        }
    }
    // Odd lengths: periods of 3, 5 and 7 symbols.
    for (size_t k : {3, 5, 7, 9, 11, 13, 31})
        fixtures.push_back({"period 5 x" + std::to_string(k), repeat({4, 2, 4, 2, 1}, k)});
    for (const auto& [name, s] : fixtures)
        ASSERT_EQ(product_index(s), oracle_index(s)) << name;
}
