// The forward transform on arbitrary bytes: the fast path must give the
// comparison quicksort's last column and index exactly, and the inverse
// must give back the even-length part.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bwt16/forward.h"
#include "bwt16/transform.h"
#include "unbwt16/transform.h"

// Keeps the quicksort, quadratic on repetitive input, fast.
static constexpr size_t quicksort_limit = 1024;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t count = size / 2;
    if (count > quicksort_limit)
        count = quicksort_limit;
    uint32_t n = static_cast<uint32_t>(count);
    std::vector<uint16_t> s(n);
    for (uint32_t i = 0; i < n; ++i)
        s[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));

    std::vector<uint16_t> last(n);
    int32_t index = -1;
    if (bwt16::forward_transform(s, last, index) != bwt16::result::ok)
        std::abort();

    std::vector<uint32_t> P(n);
    int32_t reference = bwt16::rotation_order_quicksort(s.data(), n, P.data());
    if (index != reference)
        std::abort();
    for (uint32_t k = 0; k < n; ++k)
        if (last[k] != bwt16::preceding_symbol(s.data(), n, P[k]))
            std::abort();

    std::vector<uint16_t> back(n);
    if (bwt16::inverse_transform(last, index, back) != bwt16::result::ok || back != s)
        std::abort();
    return 0;
}
