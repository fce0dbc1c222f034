#pragma once
// Tables of both transforms: non-throwing, and placed on transparent huge
// pages where the system offers them. Every step of induced sorting and of
// the inverse walk is a random access into tables of up to gigabytes; on
// 4 KiB pages nearly each one would also miss the TLB.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace bwt16::detail {

// Memory for a table of `bytes` bytes, without throwing; null on failure,
// and always null for 0xFFFFFFFF (what table_size saturates to) and for
// SIZE_MAX (what table_bytes saturates to). A request of 0 bytes gives a
// valid pointer. Tables of 2 MiB and more are 2 MiB aligned and advised for
// huge pages; where the system says no they stay on normal pages. The
// contents are undefined. `mapped` receives what free_table needs to
// release it: the length of its own mapping, or 0 for heap memory.
void* table_memory(size_t bytes, size_t& mapped);

// Releases memory from table_memory.
struct free_table {
    size_t mapped = 0;
    void operator()(void* p) const;
};

template <class T>
using table = std::unique_ptr<T[], free_table>;

// Bytes of `count` elements of `width` bytes; SIZE_MAX when that overflows.
inline size_t table_bytes(size_t count, size_t width)
{
    return count > SIZE_MAX / width ? SIZE_MAX : count * width;
}

// A table of `count` elements of T; empty when refused.
template <class T>
table<T> alloc_table(size_t count)
{
    size_t mapped = 0;
    T* p = static_cast<T*>(table_memory(table_bytes(count, sizeof(T)), mapped));
    return table<T>(p, free_table{mapped});
}

// Address space for a table that fills from its start up to at most
// `bytes` bytes, its final size unknown (a stream read to its end): one
// mapping, 2 MiB aligned, whatever the size, whose pages are committed as
// they are first touched, so that nothing is copied as it grows. Its
// first 2 MiB stay on normal pages (a short input costs no huge page);
// the rest is advised for huge pages before anything touches it (pages
// faulted in first stay normal ones). Null where the system refuses the
// address space; `mapped` receives the mapping's length, for trim_table
// and free_table.
void* reserved_table(size_t bytes, size_t& mapped);

// Gives back the pages of a reserved_table past its first `bytes` bytes
// (at least one byte is kept); `mapped` becomes the length left, which
// free_table releases.
void trim_table(void* p, size_t bytes, size_t& mapped);

// Asks for huge pages on the whole 2 MiB pages inside [p, p + bytes), for
// memory that came from elsewhere (a buffer grown while reading a pipe).
void advise_huge_pages(void* p, size_t bytes);

// Tests turn huge pages off to run the plain path; results are the same.
void set_huge_pages(bool allowed);

// Tests turn reservations off (reserved_table gives null) to run the
// paths taken where the system refuses them.
void set_reserved_tables(bool allowed);

}  // namespace bwt16::detail
