#include "bwt16/transform.h"

#include <algorithm>
#include <cstring>

#include "bwt16/phase_times.h"
#include "bwt16/rotation_order.h"
#include "bwt16/suffix_sort.h"
#include "bwt16/workers.h"
#include "symbolfile/tables.h"

namespace bwt16 {

using namespace detail;

size_t forward_work_size(size_t n)
{
    // Saturates: a huge count must not wrap to a small table.
    return n > SIZE_MAX - suffix_buckets ? SIZE_MAX : n + suffix_buckets;
}

// The threads a forward takes by default (opt.threads 0): the process's
// cores (at most max_forward_threads) where the team pays, else the
// caller's alone. Below default_team_symbols, or on fewer than
// default_team_cores, the team's starts and its blocks' hand-overs cost
// more than its scans save (bench/bench_race_omp: 16-32 MiB on 4 cores, or
// 2 cores at any size, are no faster than one).
namespace {

constexpr uint32_t default_team_symbols = uint32_t{32} << 20;
constexpr uint32_t default_team_cores = 4;

uint32_t default_forward_threads(uint32_t n)
{
    if (n < default_team_symbols)
        return 1;
    uint32_t cores = forward_threads(0);
    return cores >= default_team_cores ? cores : 1;
}

}  // namespace

result forward_transform(std::span<uint16_t> symbols, std::span<uint32_t> work,
                         int32_t& index, const options& opt)
{
    if (symbols.size() > max_symbols)
        return result::too_long;
    size_t size = symbols.size();
    if (work.size() != size && work.size() < forward_work_size(size))
        return result::size_mismatch;
    uint32_t n = static_cast<uint32_t>(size);
    if (n == 0) {
        index = 0;
        return result::ok;
    }
    uint16_t* S = symbols.data();
    uint32_t* P = work.data();
    table<uint32_t> own;
    uint32_t* buckets = P + n;
    if (work.size() < forward_work_size(size)) {
        own = alloc_table<uint32_t>(suffix_buckets);
        if (!own)
            return result::no_memory;
        buckets = own.get();
    }
    // S need not be restored: it becomes the last column, which the
    // rotated sequence and its order give just the same.
    forward_plan plan{opt.threads != 0 ? forward_threads(opt.threads) : default_forward_threads(n)};
    rotated_order r = rotation_order(S, n, P, buckets, true, plan);
    index = r.index;
    if (r.column)
        return result::ok;
    double t = BWT16_PHASE_START();
    // The last column goes into the work table's first 2n bytes first: the
    // symbol at byte 2k lands before entry k (bytes 4k..4k+3) is read, and
    // S must stay whole until every preceding symbol has been taken.
    auto* staged = reinterpret_cast<unsigned char*>(P);
    for (uint32_t k = 0; k < n; ++k) {
        uint16_t c = preceding_symbol(S, n, P[k]);
        std::memcpy(staged + 2 * size_t{k}, &c, 2);
    }
    std::memcpy(S, staged, 2 * size_t{n});
    t = BWT16_PHASE_END(phase_last_column, t);
    return result::ok;
}

result forward_transform(std::span<const uint16_t> in, std::span<uint16_t> last,
                         int32_t& index, const options& opt)
{
    if (in.size() > max_symbols)
        return result::too_long;
    if (last.size() != in.size())
        return result::size_mismatch;
    size_t entries = forward_work_size(in.size());
    table<uint32_t> work = alloc_table<uint32_t>(entries);
    if (!work)
        return result::no_memory;
    std::copy(in.begin(), in.end(), last.begin());
    return forward_transform(last, std::span<uint32_t>(work.get(), entries), index, opt);
}

result forward_transform(std::span<uint16_t> symbols, std::span<uint32_t> work,
                         int32_t& index)
{
    return forward_transform(symbols, work, index, options{});
}

result forward_transform(std::span<const uint16_t> in, std::span<uint16_t> last,
                         int32_t& index)
{
    return forward_transform(in, last, index, options{});
}

}  // namespace bwt16
