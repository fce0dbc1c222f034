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

// Asks for huge pages on the whole 2 MiB pages inside [p, p + bytes), for
// memory that came from elsewhere (a buffer grown while reading a pipe).
void advise_huge_pages(void* p, size_t bytes);

// Tests turn huge pages off to run the plain path; results are the same.
void set_huge_pages(bool allowed);

}  // namespace bwt16::detail
