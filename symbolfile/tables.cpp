#include "symbolfile/tables.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "symbolfile/work_count.h"

namespace bwt16::detail {
namespace {

constexpr size_t huge_page = size_t{2} << 20;
std::atomic<bool> huge_pages{true};
std::atomic<bool> reservations{true};

size_t round_up(size_t x) { return (x + huge_page - 1) & ~(huge_page - 1); }

bool on_huge_pages(size_t bytes) { return bytes >= huge_page && huge_pages.load(); }

}  // namespace

void set_huge_pages(bool allowed) { huge_pages.store(allowed); }

void set_reserved_tables(bool allowed) { reservations.store(allowed); }

void advise_huge_pages(void* p, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    uintptr_t from = round_up(reinterpret_cast<uintptr_t>(p));
    uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge_page - 1);
    if (huge_pages.load() && to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // a hint: may say no
#else
    (void)p;
    (void)bytes;
#endif
}

namespace {

// length bytes (a whole number of huge pages) of fresh memory starting on
// a 2 MiB boundary, with extra mmap flags, or null: one huge page more is
// mapped and both ends trimmed, the address space beyond returned at once.
void* map_aligned(size_t length, int flags)
{
    void* m = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    uintptr_t base = reinterpret_cast<uintptr_t>(m), start = round_up(base);
    if (start > base)
        munmap(m, start - base);
    uintptr_t end = start + length, map_end = base + length + huge_page;
    if (map_end > end)
        munmap(reinterpret_cast<void*>(end), map_end - end);
    return reinterpret_cast<void*>(start);
}

}  // namespace

void* table_memory(size_t bytes, size_t& mapped)
{
    BWT16_COUNT(tables, 1);
    mapped = 0;
    if (bytes == UINT32_MAX || bytes == SIZE_MAX)
        return nullptr;
    if (!on_huge_pages(bytes))
        return std::malloc(bytes == 0 ? 1 : bytes);
    size_t length = round_up(bytes);
    void* p = map_aligned(length, 0);
    if (!p)
        return nullptr;
    // Only the whole huge pages the table fills: a last, partly used one
    // would be resident in full from its first touch, and the memory bounds
    // keep no room for that.
    advise_huge_pages(p, bytes);
    mapped = length;
    return p;
}

void* reserved_table(size_t bytes, size_t& mapped)
{
    BWT16_COUNT(tables, 1);
    mapped = 0;
    if (bytes == 0 || bytes > SIZE_MAX - 2 * huge_page || !reservations.load())
        return nullptr;
    size_t length = round_up(bytes);
    void* p = map_aligned(length, MAP_NORESERVE);
    if (!p)
        return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(p);
    if (length > huge_page)
        advise_huge_pages(reinterpret_cast<void*>(start + huge_page), length - huge_page);
    mapped = length;
    return p;
}

void trim_table(void* p, size_t bytes, size_t& mapped)
{
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t kept = (std::max<size_t>(bytes, 1) + page - 1) / page * page;
    if (kept >= mapped)
        return;
    munmap(static_cast<unsigned char*>(p) + kept, mapped - kept);
    mapped = kept;
}

void free_table::operator()(void* p) const
{
    if (mapped)
        munmap(p, mapped);
    else
        std::free(p);
}

}  // namespace bwt16::detail
