// Damaged transformed files: cut short, with a bit flipped, with a bad
// index. Every one must end with a status of the table, and any output
// left behind must be complete or empty, never partial.

#include <filesystem>
#include <gtest/gtest.h>

#include "reference/reference.h"
#include "bwt16/transform.h"
#include "unbwt16/inverse_file.h"
#include "support.h"
#include "unbwt16/walk.h"

using namespace test;
namespace fs = std::filesystem;

namespace {

bytes transformed(const symbols& s)
{
    symbols last(s.size());
    int32_t index;
    EXPECT_EQ(bwt16::forward_transform(s, last, index), bwt16::result::ok);
    bytes b = to_bytes(last);
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(static_cast<uint32_t>(index) >> (8 * i)));
    return b;
}

// What a well-behaved inverse must write for these bytes: n symbols of the
// straightforward walk when the index is in range.
bytes expected_output(const bytes& file)
{
    size_t n = (file.size() - 4) / 2;
    symbols last = to_symbols(bytes(file.begin(), file.begin() + static_cast<long>(2 * n)));
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(file[2 * n + i]) << (8 * i);
    std::vector<uint32_t> T(n);
    bwt16::detail::walk_shape one{1, 1, 1};
    std::vector<unsigned char> scratch(bwt16::detail::walk_scratch_bytes(static_cast<uint32_t>(n), one));
    bwt16::detail::successor_table(last.data(), static_cast<uint32_t>(n), T.data(), scratch.data(), one);
    symbols out(n);
    bwt16::reference::walk_simple(last.data(), static_cast<uint32_t>(n), u, T.data(), out.data());
    return to_bytes(out);
}

// Descriptors this process holds: a run called in-process (a fuzz target
// calls it millions of times) must give back every one, whatever its end.
size_t open_descriptors()
{
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

void expect_safe(const bytes& file, const std::string& what)
{
    temp_dir dir;
    write_file(dir / "in", file);
    size_t held = open_descriptors();
    testing::internal::CaptureStdout();
    bwt16::detail::status st = bwt16::detail::inverse_file((dir / "in").c_str(), (dir / "out").c_str());
    std::string lines = testing::internal::GetCapturedStdout();
    EXPECT_EQ(open_descriptors(), held) << what;
    bytes out = read_file(dir / "out");
    if (file.size() < 4) {
        EXPECT_EQ(st, bwt16::detail::status_table_alloc) << what;
        EXPECT_TRUE(out.empty()) << what;
        return;
    }
    size_t n = (file.size() - 4) / 2;
    uint32_t index = 0;
    for (int i = 0; i < 4; ++i)
        index |= static_cast<uint32_t>(file[2 * n + i]) << (8 * i);
    if (n > 0 && index >= n) {
        EXPECT_EQ(st, bwt16::detail::status_index_range) << what;
        EXPECT_TRUE(out.empty()) << what;
        EXPECT_EQ(lines.find("unBWT storing complete."), std::string::npos) << what;
        return;
    }
    ASSERT_EQ(st, bwt16::detail::status_ok) << what;
    EXPECT_EQ(out, n == 0 ? bytes{} : expected_output(file)) << what;
}

}  // namespace

TEST(damaged, every_truncation_ends_with_an_allowed_status)
{
    std::mt19937 rng(12);
    for (const symbols& s : {symbols{0x6162, 0x616E, 0x616E}, random_symbols(rng, 40, 65536),
                             repeat({7, 7, 8}, 10)}) {
        bytes file = transformed(s);
        for (size_t len = 0; len <= file.size(); ++len)
            expect_safe(bytes(file.begin(), file.begin() + static_cast<long>(len)),
                        "length " + std::to_string(len));
    }
}

TEST(damaged, every_single_bit_flip_ends_with_an_allowed_status)
{
    std::mt19937 rng(13);
    bytes file = transformed(random_symbols(rng, 12, 4));
    for (size_t bit = 0; bit < file.size() * 8; ++bit) {
        bytes flipped = file;
        flipped[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        expect_safe(flipped, "bit " + std::to_string(bit));
    }
}

TEST(damaged, out_of_range_indexes_are_refused_in_range_ones_walked)
{
    std::mt19937 rng(14);
    bytes file = transformed(random_symbols(rng, 25, 65536));
    size_t n = 25;
    for (int64_t index : {int64_t{-1}, int64_t{0}, int64_t(n - 1), int64_t(n), int64_t{INT32_MAX},
                          int64_t{INT32_MIN}}) {
        bytes b = file;
        uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(index));
        for (int i = 0; i < 4; ++i)
            b[2 * n + i] = static_cast<unsigned char>(u >> (8 * i));
        expect_safe(b, "index " + std::to_string(index));
    }
}
