// The forward transform on shaped inputs: the fast path must give the
// comparison quicksort's last column and index exactly, and the inverse
// must give back the symbols.
//
// The first byte chooses a shape, so that periodic and near-periodic
// inputs, where the tie order and the selection matter, are a good part of
// the runs: 0 the bytes as they are; 1 a root w (the bytes) repeated k
// times; 2 the same with one symbol changed; 3 a run of one symbol, then
// the bytes as noise.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bwt16/rotation_order.h"
#include "bwt16/inverse_transform.h"
#include "bwt16/quicksort.h"
#include "reference/reference.h"
#include "bwt16/tie_row.h"
#include "bwt16/transform.h"

// Keeps the quicksort, quadratic on repetitive input, fast.
static constexpr size_t quicksort_limit = 1024;

static std::vector<uint16_t> shaped(const uint8_t* data, size_t size)
{
    if (size < 3)
        return {};
    unsigned mode = data[0] % 4, a = data[1], b = data[2];
    data += 3;
    size -= 3;
    std::vector<uint16_t> w(std::min(size / 2, quicksort_limit));
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    if (mode == 0 || w.empty())
        return w;
    if (mode == 3) {
        std::vector<uint16_t> s(std::min<size_t>(1 + a * 4, quicksort_limit / 2), w[0]);
        s.insert(s.end(), w.begin(), w.begin() + static_cast<long>(std::min(w.size(), quicksort_limit / 2)));
        return s;
    }
    std::vector<uint16_t> s;
    for (size_t k = 0; k < 2u + a % 64 && s.size() + w.size() <= quicksort_limit / 2; ++k)
        s.insert(s.end(), w.begin(), w.end());
    if (s.empty())
        s = w;
    if (mode == 2)
        s[(size_t{a} << 8 | b) % s.size()] ^= static_cast<uint16_t>(1 + b % 3);
    return s;
}

// The selection on the symbols taken as integer keys: the tree path from
// the first partition on, the plain path and the quicksort itself must
// leave the entry at index 0 in the same place. Inputs this small never
// reach the product's handover to the tree.
static void check_selection(const std::vector<uint16_t>& s)
{
    uint32_t n = static_cast<uint32_t>(s.size());
    if (n == 0)
        return;
    std::vector<uint32_t> K(s.begin(), s.end()), plain = K, tree = K;
    bwt16::detail::follow_entry track{0};
    bwt16::detail::quicksort_rotations(
        K.data(), 0, n - 1, [&K](uint32_t x, uint32_t y) { return (K[x] > K[y]) - (K[x] < K[y]); },
        track);
    size_t bytes = bwt16::detail::selection_scratch_bytes(n) + (s.size() % 2 ? bwt16::detail::selection_parts_bytes(n) : 0);
    std::vector<uint32_t> scratch(bytes / 4 + 1);
    if (bwt16::detail::tie_row(plain.data(), n, 0, nullptr, 0, 0).index != track.at ||
        bwt16::detail::tie_row(tree.data(), n, 0, scratch.data(), bytes, 0).index != track.at || plain != K ||
        tree != K)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint16_t> s = shaped(data, size);
    uint32_t n = static_cast<uint32_t>(s.size());
    check_selection(s);

    std::vector<uint16_t> last(n);
    int32_t index = -1;
    if (bwt16::forward_transform(s, last, index) != bwt16::result::ok)
        std::abort();

    std::vector<uint32_t> P(n);
    int32_t reference = bwt16::reference::rotation_order_quicksort(s.data(), n, P.data());
    if (index != reference)
        std::abort();
    for (uint32_t k = 0; k < n; ++k)
        if (last[k] != bwt16::detail::preceding_symbol(s.data(), n, P[k]))
            std::abort();

    std::vector<uint16_t> back(n);
    if (bwt16::inverse_transform(last, index, back) != bwt16::result::ok || back != s)
        std::abort();
    return 0;
}
