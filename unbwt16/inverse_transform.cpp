/*
 * Rebuilds the first order of the symbols from their last column in memory, checking sizes and
 * index before any table is written. The in-place overload does the work: it builds the successor
 * table from the symbols, then the walk overwrites them with the output. The overload with a
 * separate output allocates the table and scratch itself and calls that one; the other two pass
 * default options.
 */
#include "bwt16/inverse_transform.h"

#include <algorithm>
#include <memory>
#include <new>

#include "symbolfile/tables.h"
#include "unbwt16/walk.h"

namespace bwt16 {

using namespace detail;

size_t inverse_scratch_size(size_t n)
{
    if (n == 0)
        return 0;
    // Sized for the most workers a call on n symbols may use, not for the
    // cores allowed now: a call made after the affinity changes still fits.
    uint32_t m = static_cast<uint32_t>(std::min(n, size_t{max_symbols}));
    // The walk counts bytes and the scratch 16-bit symbols, so an odd count rounds up: 5 bytes
    // take 3 symbols.
    return (walk_scratch_bytes(m, largest_walk_shape(m)) + 1) / 2;
}

result inverse_transform(std::span<uint16_t> symbols, int32_t index,
                         std::span<uint32_t> table, std::span<uint16_t> scratch,
                         const options& opt)
{
    if (symbols.size() > max_symbols)
        return result::too_long;
    uint32_t n = static_cast<uint32_t>(symbols.size());
    if (table.size() != n || scratch.size() < inverse_scratch_size(n))
        return result::size_mismatch;
    // Comes before the index check, as no index is in range when n is 0.
    if (n == 0)
        return result::ok;
    if (index < 0 || static_cast<uint32_t>(index) >= n)
        return result::index_range;
    walk_shape shape = default_walk_shape(n, opt.threads);  // no more than largest_walk_shape(n)
    // Must finish before the walk and share its scratch and shape: it leaves each value's first
    // row there, and the walk derives symbols from those rows while it overwrites the last column.
    successor_table(symbols.data(), n, table.data(), scratch.data(), shape);
    walk_interleaved(n, static_cast<uint32_t>(index), table.data(), scratch.data(), symbols.data(),
                     shape);
    return result::ok;
}

result inverse_transform(std::span<const uint16_t> last, int32_t index,
                         std::span<uint16_t> out, const options& opt)
{
    if (last.size() > max_symbols)
        return result::too_long;
    if (out.size() != last.size())
        return result::size_mismatch;
    size_t n = last.size(), scratch_size = inverse_scratch_size(n);
    table<uint32_t> work = alloc_table<uint32_t>(n);
    // The scratch on small pages: only what the walk touches is resident.
    std::unique_ptr<uint16_t[]> scratch(new (std::nothrow) uint16_t[scratch_size]);
    if (!work || !scratch)
        return result::no_memory;
    // From here on only out is worked on; nothing is written through last.
    std::copy(last.begin(), last.end(), out.begin());
    return inverse_transform(out, index, std::span<uint32_t>(work.get(), n),
                             std::span<uint16_t>(scratch.get(), scratch_size), opt);
}

result inverse_transform(std::span<uint16_t> symbols, int32_t index,
                         std::span<uint32_t> table, std::span<uint16_t> scratch)
{
    return inverse_transform(symbols, index, table, scratch, options{});
}

result inverse_transform(std::span<const uint16_t> last, int32_t index,
                         std::span<uint16_t> out)
{
    return inverse_transform(last, index, out, options{});
}

}  // namespace bwt16
