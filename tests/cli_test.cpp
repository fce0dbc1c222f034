// The two programs as a user runs them: exact bytes, exact progress lines,
// exit statuses and what each leaves on disk.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "support.h"

using namespace test;
namespace fs = std::filesystem;

namespace {

// Runs the two binaries and compares exit status, both output streams and the output file with
// exact expected values. Tables of small files go through expect_run, while the both_programs
// suite puts the same demands on each binary in turn. Sparse files and address-space caps reach
// the length and memory failures without much real data. Across the tests the statuses follow the
// stages: 1 for too few arguments, 2 for the input, 3 for the output, 4 and 5 for length or
// memory, 6 for a short read, 7 for the index and 8 for a failed write.
const std::string bwt16_bin = BWT16_PATH;
const std::string unbwt16_bin = UNBWT16_PATH;

// Builds the whole standard output of a successful forward run. count is in symbols, so a file of
// six bytes shows 3.
std::string forward_lines(int count, int index)
{
    return "filelength = " + std::to_string(count) +
           "\ndata loading complete.\nindex init complete.\nsort complete.\n"
           "BWT storing complete. index = " + std::to_string(index) + "\n";
}

// The index line comes before the index is checked, so a run with a refused index still prints the
// first three of these lines.
std::string inverse_lines(int count, int index)
{
    return "filelength = " + std::to_string(count) + "\ndata loading complete.\nindex = " +
           std::to_string(index) + "\nunBWT storing complete.\n";
}

// One run: the input bytes, then the status, standard output and output file it must give. name
// becomes part of the test's name, so it must be unique within its suite and hold only letters,
// digits and underscores.
struct file_case {
    const char* name;
    bytes input;
    int status;
    std::string lines;
    bytes output;
};

// GoogleTest finds this through the argument's namespace and shows the name in messages instead of
// the struct's raw bytes.
void PrintTo(const file_case& c, std::ostream* o) { *o << c.name; }

// Standard error must stay empty and the output file is compared in failing cases too, so a
// refused run may not leave partial output behind.
void expect_run(const std::string& program, const file_case& c)
{
    temp_dir dir;
    write_file(dir / "in", c.input);
    run_result r = run(program, {(dir / "in").string(), (dir / "out").string()});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.lines);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "out"), c.output);
}

// A sysfs file reports a length of a page but reads much less: the input
// seems to shrink between measuring and reading.
std::string shrinking_file()
{
    // Only a file that reports exactly 4096 bytes will do, because the test that uses it expects a
    // first line worked out from that size.
    for (const char* p : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online",
                          "/sys/kernel/profiling"})
        if (fs::exists(p) && fs::file_size(p) == 4096)
            return p;
    return "";
}

}  // namespace

class bwt16_case : public testing::TestWithParam<file_case> {};

TEST_P(bwt16_case, writes_exact_bytes_and_lines) { expect_run(bwt16_bin, GetParam()); }

// The output is the last column and then the index in four bytes, both low byte first. An odd last
// byte is dropped: seven bytes make three symbols and 0x67 appears nowhere. Without symbols only
// the four index bytes remain.
INSTANTIATE_TEST_SUITE_P(
    worked, bwt16_case,
    testing::Values(
        file_case{"banana", {0x62, 0x61, 0x6E, 0x61, 0x6E, 0x61}, 0, forward_lines(3, 0),
                  {0x6E, 0x61, 0x6E, 0x61, 0x62, 0x61, 0, 0, 0, 0}},
        file_case{"byte_order", {0x00, 0x01, 0xFF, 0x00}, 0, forward_lines(2, 1),
                  {0x00, 0x01, 0xFF, 0x00, 1, 0, 0, 0}},
        file_case{"two_equal_symbols", {0, 0, 0, 0}, 0, forward_lines(2, 1), {0, 0, 0, 0, 1, 0, 0, 0}},
        file_case{"empty", {}, 0, forward_lines(0, 0), {0, 0, 0, 0}},
        file_case{"one_byte", {0x41}, 0, forward_lines(0, 0), {0, 0, 0, 0}},
        file_case{"seven_bytes", {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67}, 0, forward_lines(3, 0),
                  {0x65, 0x66, 0x61, 0x62, 0x63, 0x64, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

class unbwt16_case : public testing::TestWithParam<file_case> {};

TEST_P(unbwt16_case, writes_exact_bytes_and_lines) { expect_run(unbwt16_bin, GetParam()); }

// The count is (length - 4) / 2, and these values are what it gives modulo 2^32: for 0 bytes (2^32
// - 4) / 2 = 2147483646, for 2 bytes (2^32 - 2) / 2 = 2147483647. Lengths 1 and 3 round down to
// the same two values.
static const std::string wrapped_first_line_0 = "filelength = 2147483646\n";
static const std::string wrapped_first_line_2 = "filelength = 2147483647\n";
// Stops before the number, which the cases add. The storing line is absent because a refused index
// ends the run first.
static const std::string index_lines_n3 = "filelength = 3\ndata loading complete.\nindex = ";

// The index is read as a signed value, low byte first, so FF FF FF FF shows as -1. With five bytes
// there are (5 - 4) / 2 = 0 symbols and that index does no harm; with three symbols the same index
// ends in status 7.
INSTANTIATE_TEST_SUITE_P(
    worked, unbwt16_case,
    testing::Values(
        file_case{"banana", {0x6E, 0x61, 0x6E, 0x61, 0x62, 0x61, 0, 0, 0, 0}, 0, inverse_lines(3, 0),
                  {0x62, 0x61, 0x6E, 0x61, 0x6E, 0x61}},
        file_case{"two_equal_symbols", {0, 0, 0, 0, 1, 0, 0, 0}, 0, inverse_lines(2, 1), {0, 0, 0, 0}},
        file_case{"byte_order", {0x00, 0x01, 0xFF, 0x00, 1, 0, 0, 0}, 0, inverse_lines(2, 1),
                  {0x00, 0x01, 0xFF, 0x00}},
        // n = 0: the stored index is shown and never used.
        file_case{"four_bytes", {9, 0, 0, 0}, 0, inverse_lines(0, 9), {}},
        file_case{"five_bytes", {0xFF, 0xFF, 0xFF, 0xFF, 7}, 0, inverse_lines(0, -1), {}},
        // 11 bytes: n = 3, the index at bytes 6..9, byte 10 ignored.
        file_case{"eleven_bytes", {0x6E, 0x61, 0x6E, 0x61, 0x62, 0x61, 0, 0, 0, 0, 0x55}, 0,
                  inverse_lines(3, 0), {0x62, 0x61, 0x6E, 0x61, 0x6E, 0x61}},
        // Below 4 bytes the count wraps and the successor table is refused.
        file_case{"zero_bytes", {}, 4, wrapped_first_line_0, {}},
        file_case{"one_byte", {1}, 4, wrapped_first_line_0, {}},
        file_case{"two_bytes", {1, 2}, 4, wrapped_first_line_2, {}},
        file_case{"three_bytes", {1, 2, 3}, 4, wrapped_first_line_2, {}},
        // An index outside 0..n-1 is shown, then refused; nothing is written.
        file_case{"index_n", {0x6E, 0x61, 0x6E, 0x61, 0x62, 0x61, 3, 0, 0, 0}, 7, index_lines_n3 + "3\n", {}},
        file_case{"index_minus_one", {0x6E, 0x61, 0x6E, 0x61, 0x62, 0x61, 0xFF, 0xFF, 0xFF, 0xFF}, 7,
                  index_lines_n3 + "-1\n", {}},
        file_case{"index_int_max", {0x6E, 0x61, 0x6E, 0x61, 0x62, 0x61, 0xFF, 0xFF, 0xFF, 0x7F}, 7,
                  index_lines_n3 + "2147483647\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameter is the path of a binary, so each test of this suite runs once for bwt16 and once
// for unbwt16.
class both_programs : public testing::TestWithParam<std::string> {};

// Runs with no argument, then with the input path alone. The final count of one directory entry
// shows that no file was created beside the input.
TEST_P(both_programs, fewer_than_two_arguments_is_status_1)
{
    temp_dir dir;
    write_file(dir / "in", {1, 2});
    for (const auto& args : {std::vector<std::string>{}, {(dir / "in").string()}}) {
        run_result r = run(GetParam(), args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out + r.err, "");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// --help and --version, each as the only argument: exact lines on
// standard output, status 0.
TEST(requests, help_and_version_alone_print_their_lines_with_status_0)
{
    struct {
        const std::string& program;
        const char* argument;
        std::string out;
    } cases[] = {
        {bwt16_bin, "--version", "bwt16 " PROJECT_VERSION "\n"},
        {unbwt16_bin, "--version", "unbwt16 " PROJECT_VERSION "\n"},
        {bwt16_bin, "--help",
         "usage: bwt16 INPUT OUTPUT\n"
         "       bwt16 --help | --version\n"
         "Writes to OUTPUT the transform of INPUT, read as little-endian 16-bit\n"
         "symbols: the last column of its sorted rotations, then the 4-byte primary\n"
         "index. Each stage ends with a progress line; status 0 means OUTPUT is\n"
         "complete. Statuses, limits, streams and memory: man bwt16.\n"},
        {unbwt16_bin, "--help",
         "usage: unbwt16 INPUT OUTPUT\n"
         "       unbwt16 --help | --version\n"
         "Writes to OUTPUT the symbols of INPUT, a file that bwt16 wrote (the last\n"
         "column, then the 4-byte primary index), back in their first order. Each\n"
         "stage ends with a progress line; status 0 means OUTPUT is complete.\n"
         "Statuses, limits, streams and threads: man unbwt16.\n"},
    };
    for (const auto& c : cases) {
        run_result r = run(c.program, {c.argument});
        EXPECT_EQ(r.status, 0) << c.program << " " << c.argument;
        EXPECT_EQ(r.out, c.out) << c.program << " " << c.argument;
        EXPECT_EQ(r.err, "") << c.program << " " << c.argument;
    }
}

// The manual pages' title line names the version --version prints.
TEST(requests, manual_pages_carry_the_programs_version)
{
    for (const char* page : {"bwt16", "unbwt16"}) {
        bytes text = read_file(fs::path(MAN_DIR) / (std::string(page) + ".1"));
        std::string first(text.begin(), std::find(text.begin(), text.end(), '\n'));
        // Both pages must carry the text with bwt16, the unbwt16 page included. The closing quote
        // is part of the search, so a longer version that merely starts with this one doesn't
        // match.
        EXPECT_NE(first.find("\"bwt16 " PROJECT_VERSION "\""), std::string::npos) << page << ": " << first;
    }
}

// Any other command line is a run as before: alone, an argument is
// status 1 with nothing printed; with another, "--help" is an input path
// (none here: status 2, no output created).
TEST_P(both_programs, requests_count_only_as_the_only_argument)
{
    // Near misses such as another case, a trailing space or an added value are not requests and
    // end as too few arguments.
    struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {{{"-h"}, 1},      {{"--HELP"}, 1},           {{"--help=1"}, 1},
                 {{"-v"}, 1},      {{"--version "}, 1},       {{""}, 1},
                 {{"--help", "--version"}, 2}, {{"--version", "--help"}, 2}};
    for (const auto& c : cases) {
        run_result r = run(GetParam(), c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.out + r.err, "") << c.args[0];
    }
    // In the two-argument runs the second word is an output path relative to the working
    // directory, so a file created by mistake would have one of these names.
    EXPECT_FALSE(fs::exists("--help"));
    EXPECT_FALSE(fs::exists("--version"));
}

// Opening a directory for reading can succeed on POSIX systems, so the folder is a different case
// from the missing path. Both must be turned down before the output is created.
TEST_P(both_programs, unopenable_input_is_status_2_and_creates_no_output)
{
    temp_dir dir;
    fs::create_directory(dir / "folder");
    for (const char* input : {"missing", "folder"}) {
        run_result r = run(GetParam(), {(dir / input).string(), (dir / "out").string()});
        EXPECT_EQ(r.status, 2) << input;
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

// The path itself, a hard link and a symbolic link all reach one file, and comparing path strings
// would catch only the first. Truncating the output before noticing this would destroy the input,
// so its bytes are compared after each run. They form a valid transformed file, which gives
// unbwt16 no other reason to stop.
TEST_P(both_programs, output_that_is_the_input_is_status_3_and_keeps_the_input)
{
    temp_dir dir;
    bytes original{0x6E, 0x61, 0x6E, 0x61, 0x62, 0x61, 0, 0, 0, 0};
    write_file(dir / "in", original);
    fs::create_hard_link(dir / "in", dir / "hard");
    fs::create_symlink(dir / "in", dir / "soft");
    for (const char* output : {"in", "hard", "soft"}) {
        run_result r = run(GetParam(), {(dir / "in").string(), (dir / output).string()});
        EXPECT_EQ(r.status, 3) << output;
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(read_file(dir / "in"), original);
    }
    // An output that can't be created, here because its folders don't exist, shares the status of
    // an output that is the input.
    run_result r = run(GetParam(), {(dir / "in").string(), (dir / "no" / "such" / "out").string()});
    EXPECT_EQ(r.status, 3);
}

// Opening /dev/full works but writing to it fails for lack of space, so the run gets through the
// earlier stages. Buffered data may not fail until it is flushed, so the last progress line may
// come only after that has succeeded.
TEST_P(both_programs, full_disk_is_status_8_without_the_last_line)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    temp_dir dir;
    std::mt19937 rng(9);
    bytes input = to_bytes(random_symbols(rng, 10000, 65536));
    // For unbwt16 these bytes are index 0, which is in range; bwt16 reads them as two more
    // symbols.
    input.insert(input.end(), {0, 0, 0, 0});  // a valid trailer for unbwt16
    write_file(dir / "in", input);
    run_result r = run(GetParam(), {(dir / "in").string(), "/dev/full"});
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.out.find("storing complete"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_P(both_programs, input_shrinking_after_measuring_is_status_6_after_line_1)
{
    std::string shrinking = shrinking_file();
    if (shrinking.empty())
        GTEST_SKIP() << "no sysfs file that shrinks on reading";
    temp_dir dir;
    run_result r = run(GetParam(), {shrinking, (dir / "out").string()});
    EXPECT_EQ(r.status, 6);
    // From 4096 bytes bwt16 counts 4096 / 2 = 2048 symbols, while unbwt16 leaves out the index and
    // counts (4096 - 4) / 2 = 2046.
    EXPECT_EQ(r.out, GetParam() == bwt16_bin ? "filelength = 2048\n" : "filelength = 2046\n");
    EXPECT_TRUE(read_file(dir / "out").empty());
}


TEST(bwt16_limits, input_past_the_format_is_status_4_after_line_1)
{
    // Sparse files: nothing big is allocated or read. Past 2^31 symbols the
    // count shows as the largest signed 32-bit value.
    struct {
        // Sizes are in bytes, two to a symbol: 2^31 bytes are 1073741824 symbols, already too
        // many. 5 * 2^30 bytes are 2684354560 symbols, which a signed 32-bit value can't hold,
        // hence the capped number in the last line.
        uintmax_t size;
        const char* line;
    } cases[] = {{uintmax_t{1} << 31, "filelength = 1073741824\n"},
                 {uintmax_t{3} << 30, "filelength = 1610612736\n"},
                 {uintmax_t{5} << 30, "filelength = 2147483647\n"}};
    for (const auto& c : cases) {
        temp_dir dir;
        { std::ofstream(dir / "in").put('x'); }
        fs::resize_file(dir / "in", c.size);
        run_result r = run(bwt16_bin, {(dir / "in").string(), (dir / "out").string()});
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.out, c.line);
        // The output is opened before the length is refused, so it must exist and be empty.
        EXPECT_TRUE(fs::exists(dir / "out"));
        EXPECT_EQ(fs::file_size(dir / "out"), 0u);
    }
}

TEST_P(both_programs, symbol_buffer_refused_is_status_5_after_line_1)
{
#ifdef BWT16_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory needs the address space that this test caps";
#else
    // A sparse input whose first table fits under the cap and whose symbol
    // buffer then doesn't: 256 Mi symbols, 1 GiB of table (and a few MiB of
    // the walk's scratch) and 512 MiB of symbols, under a cap of 1.25 GiB.
    temp_dir dir;
    { std::ofstream(dir / "in").put('x'); }
    uintmax_t n = uintmax_t{1} << 28;
    bool forward = GetParam() == bwt16_bin;
    // unbwt16 needs four more bytes, the index, to arrive at the same n.
    fs::resize_file(dir / "in", forward ? 2 * n : 2 * n + 4);
    // 5 * 2^28 bytes are 1.25 GiB. Once the 1 GiB table is in place at most 256 MiB are left, half
    // of what the symbols need.
    size_t cap = size_t{5} << 28;
    run_result r = run(GetParam(), {(dir / "in").string(), (dir / "out").string()}, cap);
    // Status 5 rather than 4 shows that the table was granted and the symbol buffer was not.
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "filelength = 268435456\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fs::file_size(dir / "out"), 0u);
#endif
}

TEST(unbwt16_limits, transformed_file_past_the_format_is_status_4_after_line_1)
{
    temp_dir dir;
    { std::ofstream(dir / "in").put('x'); }
    fs::resize_file(dir / "in", (uintmax_t{1} << 31) + 4);  // n = 2^30
    run_result r = run(unbwt16_bin, {(dir / "in").string(), (dir / "out").string()});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "filelength = 1073741824\n");
    EXPECT_EQ(fs::file_size(dir / "out"), 0u);
}

// Round trips: both programs together give back the even-length part.
TEST(round_trip, files_come_back_as_their_even_length_part)
{
    std::mt19937 rng(10);
    // random_odd has 999 * 2 + 1 = 1999 bytes, so its last byte must not come back. The repeated
    // word is 13 bytes long, so its copies start at even and odd offsets in turn and the symbols
    // repeat only every 26 bytes.
    std::vector<std::pair<std::string, bytes>> inputs{
        {"random", to_bytes(random_symbols(rng, 100000, 65536))},
        {"random_odd", [&] { bytes b = to_bytes(random_symbols(rng, 999, 65536)); b.push_back(7); return b; }()},
        {"repeated_pair", to_bytes(repeat({0x6261}, 5000))},
        {"all_equal", bytes(20000, 0)},
        {"repeated_word", [] {
             std::string w = "hello, world ";
             bytes b;
             for (int i = 0; i < 2000; ++i)
                 b.insert(b.end(), w.begin(), w.end());
             return b;
         }()},
        {"sample_text", read_file(SAMPLE_PATH)},
    };
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        temp_dir dir;
        write_file(dir / "in", input);
        run_result f = run(bwt16_bin, {(dir / "in").string(), (dir / "t").string()});
        ASSERT_EQ(f.status, 0);
        // The division drops an odd byte and the index adds four: 1999 input bytes give 1998 + 4 =
        // 2002.
        EXPECT_EQ(fs::file_size(dir / "t"), input.size() / 2 * 2 + 4);
        run_result b = run(unbwt16_bin, {(dir / "t").string(), (dir / "back").string()});
        ASSERT_EQ(b.status, 0);
        bytes even(input.begin(), input.begin() + static_cast<long>(input.size() / 2 * 2));
        EXPECT_EQ(read_file(dir / "back"), even);
    }
}

TEST_P(both_programs, every_address_space_cap_ends_with_a_status_of_the_table)
{
#ifdef BWT16_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory needs the address space that this test caps";
#else
    // A file big enough for several workers in the inverse; caps from
    // below the program's own start-up to above what it needs. Whatever
    // allocation fails (tables, buckets, threads), the run must end with a
    // status of the table, print nothing on standard error, and print no
    // line after the failure.
    temp_dir dir;
    std::mt19937 rng(19);
    symbols s = random_symbols(rng, size_t{1} << 22, 65536);
    for (size_t i = 0; i < s.size(); i += 1000)
        s[i] = 7;  // repeated names for the sorter
    write_file(dir / "plain", to_bytes(s));
    ASSERT_EQ(run(bwt16_bin, {(dir / "plain").string(), (dir / "t").string()}).status, 0);
    bool forward = GetParam() == bwt16_bin;
    // unbwt16 needs a genuine transformed file, so it gets the one bwt16 has just made.
    fs::path in = forward ? dir / "plain" : dir / "t";
    // This run without a cap supplies the lines and the output file that the capped runs are held
    // against.
    run_result full = run(GetParam(), {in.string(), (dir / "full").string()});
    ASSERT_EQ(full.status, 0);
    // Below some cap the loader itself can't map the C library; the sweep
    // starts where the program starts at all.
    size_t start = size_t{2} << 20;
    // Without arguments a program that starts at all ends with status 1, so any other status means
    // the cap stopped it before its own code ran.
    while (run(GetParam(), {}, start).status != 1)
        start += size_t{1} << 20;
    std::set<int> seen;
    // This makes 33 runs, 3 MiB apart. For 2^22 symbols the table takes 16 MiB and the symbols 8
    // MiB, so the range reaches well past both.
    for (size_t cap = start; cap <= start + (size_t{96} << 20); cap += size_t{3} << 20) {
        // Removed first, so that the file of an earlier run can't be taken for this one's.
        fs::remove(dir / "out");
        run_result r = run(GetParam(), {in.string(), (dir / "out").string()}, cap);
        seen.insert(r.status);
        SCOPED_TRACE(testing::Message() << "cap " << (cap >> 20) << " MiB, status " << r.status);
        EXPECT_TRUE(r.status == 0 || r.status == 4 || r.status == 5);
        EXPECT_EQ(r.err, "");
        // The lines must be a prefix of the full run's: a failure may cut the output short but not
        // change it or add to it.
        EXPECT_EQ(full.out.compare(0, r.out.size(), r.out), 0) << r.out;
        if (r.status == 0) {
            EXPECT_EQ(r.out, full.out);
            EXPECT_EQ(read_file(dir / "out"), read_file(dir / "full"));
        } else {
            // After a failure the output may be absent or empty, depending on how far the run got.
            // file_size throws on a missing path, so existence is tested first.
            EXPECT_EQ(fs::exists(dir / "out") ? fs::file_size(dir / "out") : 0u, 0u);
        }
    }
    EXPECT_TRUE(seen.count(0) && seen.size() > 1) << "the caps should span failure and success";
#endif
}

// The names go by position, so bwt16_bin must stay first. The parameter itself is a path, whose
// slashes a test name can't hold.
INSTANTIATE_TEST_SUITE_P(cli, both_programs, testing::Values(bwt16_bin, unbwt16_bin),
                         [](const auto& info) { return info.index == 0 ? "bwt16" : "unbwt16"; });
