#pragma once
// The exit statuses of both programs: one list, one meaning per value.
// README.md and the manual pages repeat this table; keep them in step.

#include "bwt16/result.h"

namespace bwt16::detail {

enum status : int {
    status_ok = 0,                 // the output file is complete
    status_usage = 1,              // fewer than two arguments were given
    status_input_unopenable = 2,   // input missing, unreadable or a directory
    status_output_unopenable = 3,  // output can't be created, or names the input file itself
    status_table_alloc = 4,        // first table refused: the position or successor table
                                   // (sizes past 32 bits included: input too long for the format)
    status_buffer_alloc = 5,       // symbol buffer refused (or a pipe's growing buffer)
    status_input_short = 6,        // the input could not be read in full
    status_index_range = 7,        // unbwt16: stored primary index outside 0..n-1
    status_output_write = 8,       // a write, flush or close of the output failed
};

// The status a program ends with when the in-memory transform reports r
// (r != ok). The programs size every span themselves and check the count
// first, so size_mismatch and too_long mean a table that could not be had
// for the input; no_memory is memory beyond the symbol buffer.
constexpr status status_of(result r)
{
    switch (r) {
    case result::ok:
        return status_ok;
    case result::index_range:
        return status_index_range;
    case result::no_memory:
        return status_buffer_alloc;
    case result::size_mismatch:
    case result::too_long:
        break;
    }
    return status_table_alloc;
}

}  // namespace bwt16::detail
