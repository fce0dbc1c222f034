// The inverse in memory on arbitrary last columns and indexes. The first
// two bytes choose the walk's shape (workers, start spacing, block size,
// and from both the seed of the starts' offsets, so that a crash replays),
// small enough that a few hundred symbols run through segments, stitching
// and block rollover; the rest is a transformed file's bytes. The
// interleaved walk must give exactly what the straightforward walk gives,
// and so must the API.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bwt16/inverse_transform.h"
#include "reference/reference.h"
#include "unbwt16/walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    bwt16::detail::walk_shape shape{1u + data[0] % 3, 1u + (data[0] >> 2) % 64, 1u + data[1] % 32,
                            1u + data[0] + 256u * data[1]};
    data += 2;
    size -= 2;
    uint32_t n = static_cast<uint32_t>((size - 4) / 2);
    int32_t index = static_cast<int32_t>(data[2 * n] | (data[2 * n + 1] << 8) |
                                         (data[2 * n + 2] << 16) |
                                         (static_cast<uint32_t>(data[2 * n + 3]) << 24));
    std::vector<uint16_t> last(n);
    for (uint32_t i = 0; i < n; ++i)
        last[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));

    std::vector<uint16_t> api(n);
    bwt16::result r = bwt16::inverse_transform(last, index, api);
    bool valid = n == 0 || (index >= 0 && static_cast<uint32_t>(index) < n);
    if (r != (valid ? bwt16::result::ok : bwt16::result::index_range))
        std::abort();
    if (n == 0 || !valid)
        return 0;

    std::vector<uint32_t> T(n);
    std::vector<unsigned char> scratch(bwt16::detail::walk_scratch_bytes(n, shape) + 1);
    std::vector<uint16_t> simple(n), interleaved = last;  // the walk writes over its last column
    bwt16::detail::successor_table(last.data(), n, T.data(), scratch.data() + 1, shape);  // any alignment
    bwt16::reference::walk_simple(last.data(), n, static_cast<uint32_t>(index), T.data(), simple.data());
    bwt16::detail::walk_interleaved(n, static_cast<uint32_t>(index), T.data(), scratch.data() + 1,
                            interleaved.data(), shape);
    if (simple != interleaved || api != simple)
        std::abort();
    return 0;
}
