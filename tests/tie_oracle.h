#pragma once
// The tie order's oracle, sharing no code with the product or with the
// reference sort: the rotation quicksort written out a second time, step by
// step, as plainly as possible. Stored files depend on exactly where it
// leaves rotation 0 among identical rotations; the quicksort template moves
// the product's selection and the reference sort together, and only an
// independent copy sees a change to it.

#include <cstdint>

#include "support.h"

namespace test {

// The row where the rotation quicksort leaves rotation 0 of s (0 for an
// empty s). Compares rotations symbol by symbol: cubic on periodic input,
// so keep s to a few hundred symbols.
int32_t oracle_index(const symbols& s);

}  // namespace test
