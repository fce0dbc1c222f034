// Counts, table sizes and the trailer of the transformed file.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "symbolfile/check.h"
#include "symbolfile/cores.h"
#include "symbolfile/status.h"

#include "symbolfile/tables.h"
#include "symbolfile/fileio.h"
#include "support.h"
#include "symbolfile/symbolfile.h"

using namespace bwt16::detail;

TEST(symbolfile, counts_follow_the_file_layout)
{
    struct {
        int64_t length;
        uint64_t plain, transformed;
    } cases[] = {
        {0, 0, 2147483646},  // below 4 bytes the subtraction wraps in 32 bits
        {1, 0, 2147483646},
        {2, 1, 2147483647},
        {3, 1, 2147483647},
        {4, 2, 0},
        {5, 2, 0},
        {7, 3, 1},
        {11, 5, 3},
        {(int64_t{1} << 31) + 2, (uint64_t{1} << 30) + 1, (uint64_t{1} << 30) - 1},
        {int64_t{3} << 30, uint64_t{3} << 29, (uint64_t{3} << 29) - 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain_count(c.length), c.plain) << c.length;
        EXPECT_EQ(transformed_count(c.length), c.transformed) << c.length;
    }
}

TEST(symbolfile, table_sizes_past_32_bits_are_never_granted)
{
    EXPECT_EQ(table_size(0, 4), 0u);
    EXPECT_EQ(table_size((uint64_t{1} << 30) - 1, 4), UINT32_MAX - 3);  // the largest plain file
    EXPECT_EQ(table_size(uint64_t{1} << 30, 4), UINT32_MAX);
    EXPECT_EQ(table_size(uint64_t{1} << 31, 2), UINT32_MAX);
    EXPECT_EQ(table_size(uint64_t{3} << 40, 2), UINT32_MAX);
    EXPECT_EQ(alloc_table<unsigned char>(UINT32_MAX), nullptr);
    // Byte counts past the address space saturate rather than wrap.
    EXPECT_EQ(table_bytes(SIZE_MAX / 4 + 2, 4), SIZE_MAX);
    EXPECT_EQ(alloc_table<uint32_t>(SIZE_MAX / 4 + 2), nullptr);
    EXPECT_NE(alloc_table<unsigned char>(0), nullptr);
}

TEST(symbolfile, big_tables_are_aligned_for_huge_pages_and_fall_back_to_plain_memory)
{
    for (bool huge : {true, false}) {
        set_huge_pages(huge);
        for (size_t bytes : {size_t{1}, size_t{2} << 20, size_t{3} << 20, (size_t{5} << 20) + 7}) {
            table<unsigned char> t = alloc_table<unsigned char>(bytes);
            ASSERT_NE(t, nullptr);
            if (huge && bytes >= (size_t{2} << 20)) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(t.get()) % (size_t{2} << 20), 0u) << bytes;
                // The mapping's spare huge page is given back at once, on
                // both sides: the pages around the table are not mapped.
                size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
                size_t end = (bytes + (size_t{2} << 20) - 1) & ~((size_t{2} << 20) - 1);
                unsigned char v;
                EXPECT_NE(mincore(t.get() + end, page, &v), 0) << bytes;
                EXPECT_NE(mincore(t.get() - page, page, &v), 0) << bytes;
            }
            t[0] = 1;
            t[bytes - 1] = 2;  // the whole size is usable
        }
    }
    set_huge_pages(true);
}

TEST(symbolfile, counts_show_as_signed_32_bit)
{
    EXPECT_EQ(shown_count(0), 0);
    EXPECT_EQ(shown_count(2147483647), INT_MAX);
    EXPECT_EQ(shown_count(2147483648u), INT_MAX);
}

TEST(symbolfile, trailer_is_little_endian_signed)
{
    struct {
        int32_t index;
        unsigned char b[4];
    } cases[] = {{0, {0, 0, 0, 0}},
                 {1, {1, 0, 0, 0}},
                 {0x12345678, {0x78, 0x56, 0x34, 0x12}},
                 {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
                 {INT32_MIN, {0, 0, 0, 0x80}}};
    for (const auto& c : cases) {
        unsigned char b[4];
        encode_index(c.index, b);
        EXPECT_EQ(std::vector<unsigned char>(b, b + 4), std::vector<unsigned char>(c.b, c.b + 4));
        EXPECT_EQ(decode_index(c.b), c.index);
    }
}

TEST(symbolfile, one_file_is_one_device_and_inode)
{
    // Inode numbers repeat across file systems: the device must match too.
    struct stat a = {}, b = {};
    a.st_dev = 1;
    a.st_ino = 42;
    b = a;
    EXPECT_TRUE(same_file(a, b));
    b.st_dev = 2;
    EXPECT_FALSE(same_file(a, b));
    b = a;
    b.st_ino = 43;
    EXPECT_FALSE(same_file(a, b));
}

TEST(symbolfile, symbols_swap_their_two_bytes_on_big_endian_hosts)
{
    EXPECT_EQ(byte_swapped(0x1234), 0x3412);
    EXPECT_EQ(byte_swapped(0x00FF), 0xFF00);
    EXPECT_EQ(byte_swapped(0x8001), 0x0180);
}

TEST(symbolfile, each_failed_transform_has_the_status_of_its_table)
{
    // Memory beyond the symbol buffer is status 5; a count the program
    // could not size a table for is status 4.
    EXPECT_EQ(status_of(bwt16::result::ok), status_ok);
    EXPECT_EQ(status_of(bwt16::result::no_memory), status_buffer_alloc);
    EXPECT_EQ(status_of(bwt16::result::index_range), status_index_range);
    EXPECT_EQ(status_of(bwt16::result::too_long), status_table_alloc);
    EXPECT_EQ(status_of(bwt16::result::size_mismatch), status_table_alloc);
}

TEST(symbolfile, usable_cores_follow_the_affinity)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(usable_cores(), static_cast<uint32_t>(CPU_COUNT(&all)));
    // Down to one core, and back.
    cpu_set_t one = test::first_cpu_of(all);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usable_cores(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

TEST(symbolfile, a_broken_invariant_stops_the_run_where_checks_are_on)
{
#ifdef BWT16_CHECKS
    EXPECT_DEATH(BWT16_ASSERT(sizeof(uint16_t) == 3), "invariant broken");
#else
    GTEST_SKIP() << "invariants are checked in the test, fuzz and library-check builds";
#endif
}

namespace {

// Reads `content` as a stream (a file read to its end) with read_stream;
// true when the bytes, the length and the memory kept are right. With
// reserved, the buffer must be the one mapping read in place: 2 MiB
// aligned, and unmapped past the pages holding the bytes and the pad.
::testing::AssertionResult stream_reads_back(const std::vector<unsigned char>& content,
                                             uint64_t limit, size_t pad, bool reserved)
{
    std::FILE* f = std::tmpfile();
    if (!f)
        return ::testing::AssertionFailure() << "no temporary file";
    if (!content.empty())
        std::fwrite(content.data(), 1, content.size(), f);
    std::rewind(f);
    table<unsigned char> bytes;
    uint64_t length = 0;
    status st = read_stream(f, limit, pad, bytes, length);
    std::fclose(f);
    uint64_t want = std::min<uint64_t>(content.size(), limit + 1);
    if (st != status_ok || length != want || !bytes)
        return ::testing::AssertionFailure() << "status " << st << " length " << length;
    if (!std::equal(content.begin(), content.begin() + static_cast<ptrdiff_t>(want), bytes.get()))
        return ::testing::AssertionFailure() << "bytes differ";
    size_t mapped = bytes.get_deleter().mapped;
    if (reserved) {
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_t kept = (std::max<size_t>(want + pad, 1) + page - 1) / page * page;
        unsigned char v;
        if (reinterpret_cast<uintptr_t>(bytes.get()) % (size_t{2} << 20) != 0 || mapped != kept ||
            mincore(bytes.get() + kept, page, &v) == 0)
            return ::testing::AssertionFailure() << "not the trimmed reservation: " << mapped;
    } else if (mapped != 0) {
        return ::testing::AssertionFailure() << "not the growing buffer";
    }
    if (pad)
        bytes[want + pad - 1] = 1;  // the pad is usable
    return ::testing::AssertionSuccess();
}

}  // namespace

// A stream is read in place into address space for the longest input,
// trimmed to what was read; where that address space is refused (turned
// off, and an address-space limit in a child process), into a buffer that
// grows. The
// bytes are the same either way, up to one byte past the limit.
TEST(symbolfile, streams_are_read_whole_with_or_without_the_reservation)
{
    std::vector<unsigned char> content((size_t{5} << 20) + 3);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<unsigned char>(i * 7 + (i >> 11));
    struct {
        size_t size;
        uint64_t limit;
        size_t pad;
    } cases[] = {
        {0, uint64_t{1} << 31, 0},
        {1, uint64_t{1} << 31, 8},
        {65537, uint64_t{1} << 31, 0},
        {(size_t{2} << 20) + 1, uint64_t{1} << 31, 8},
        {content.size(), uint64_t{1} << 31, 0},
        {content.size(), content.size() - 5, 8},  // longer than the limit
    };
    for (bool reserve : {true, false})
        for (bool huge : {true, false}) {
            set_huge_pages(huge);
            set_reserved_tables(reserve);
            for (const auto& c : cases) {
                std::vector<unsigned char> part(content.begin(), content.begin() + static_cast<ptrdiff_t>(c.size));
                EXPECT_TRUE(stream_reads_back(part, c.limit, c.pad, reserve))
                    << c.size << " huge " << huge << " reserved " << reserve;
            }
        }
    set_huge_pages(true);
    set_reserved_tables(true);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Address space for 1 GiB more than the process has now: no room
        // for a reservation of the longest input.
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        rlimit as{};
        as.rlim_cur = as.rlim_max =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
        bool ok = pages > 0 && setrlimit(RLIMIT_AS, &as) == 0;
        if (!ok)
            std::fprintf(stderr, "no address-space limit\n");
        for (const auto& c : cases) {
            std::vector<unsigned char> part(content.begin(), content.begin() + static_cast<ptrdiff_t>(c.size));
            // A short limit's reservation still fits.
            bool fits = c.limit < (uint64_t{1} << 29);
            ::testing::AssertionResult r = stream_reads_back(part, c.limit, c.pad, fits);
            if (!r)
                std::fprintf(stderr, "size %zu: %s\n", c.size, r.message());
            ok = ok && r;
        }
        _exit(ok ? 0 : 1);
    }
    int ws = 0;
    ASSERT_EQ(waitpid(child, &ws, 0), child);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << "the growing buffer read wrong";
}
