/*
 * Checks the arguments of the in-memory inverse, then builds the successor table and walks it. The
 * overload with a separate output copies the last column there, allocates the working memory and
 * runs the in-place one.
 */
#include "unbwt16/transform.h"

#include <algorithm>
#include <memory>
#include <new>

#include "unbwt16/inverse.h"

namespace bwt16 {

size_t inverse_scratch_size(size_t n)
{
    // The minimum is taken before the cast, so a size above 32 bits can't wrap to a small scratch.
    return walk_scratch_size(static_cast<uint32_t>(std::min(n, size_t{max_symbols})));
}

result inverse_transform(std::span<uint16_t> symbols, int32_t index,
                         std::span<uint32_t> table, std::span<uint16_t> scratch)
{
    if (symbols.size() > max_symbols)
        return result::too_long;
    uint32_t n = static_cast<uint32_t>(symbols.size());
    if (table.size() != n || scratch.size() < walk_scratch_size(n))
        return result::size_mismatch;
    // For n = 0 the walk's step would be 0 and it would divide by it, so empty input ends here,
    // whatever the index.
    if (n == 0)
        return result::ok;
    if (index < 0 || static_cast<uint32_t>(index) >= n)
        return result::index_range;
    successor_table(symbols.data(), n, table.data());
    // symbols is both last column and output, which works because the walk gathers its symbols in
    // scratch and writes the output only afterwards.
    walk_interleaved(symbols.data(), n, static_cast<uint32_t>(index), table.data(),
                     scratch.data(), symbols.data());
    return result::ok;
}

result inverse_transform(std::span<const uint16_t> last, int32_t index,
                         std::span<uint16_t> out)
{
    if (last.size() > max_symbols)
        return result::too_long;
    if (out.size() != last.size())
        return result::size_mismatch;
    size_t n = last.size();
    std::unique_ptr<uint32_t[]> table(new (std::nothrow) uint32_t[n + 1]);
    std::unique_ptr<uint16_t[]> scratch(new (std::nothrow) uint16_t[inverse_scratch_size(n)]);
    if (!table || !scratch)
        return result::no_memory;
    std::copy(last.begin(), last.end(), out.begin());
    return inverse_transform(out, index, std::span<uint32_t>(table.get(), n),
                             std::span<uint16_t>(scratch.get(), inverse_scratch_size(n)));
}

}  // namespace bwt16
