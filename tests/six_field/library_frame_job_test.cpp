// The library frame job: what the job hands to the colour library and in which
// order, the raw buffer's size, every failure row (status 0, blocks and files
// released, output untouched), and the program with and without its library.

#include "six_field/library_frame_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/huemill_loader.h"
#include "host/memory.h"
#include "test_support.h"

using testing_support::file_exists;
using testing_support::read_file;
using testing_support::SeamGuard;
using testing_support::seeded_bytes;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

constexpr uint32_t kFrame = 125952;
constexpr uint32_t kPictureBytes = 377896;
constexpr uint32_t kOutputBlock = 922664;

// What the recording double saw.
struct Recording {
    std::vector<std::string> calls;
    std::vector<uint8_t> raw_block;  // the whole raw block at the time of the call
    const uint8_t* raw = nullptr;
    uint8_t* picture_at_process = nullptr;
    uint8_t* picture_at_balance = nullptr;
    uint32_t picture_block = 0;
    std::vector<uint8_t> header_at_process, header_at_balance;
    bool raw_released_before_balance = false;
    int16_t balance_value = 0;
};
Recording g_seen;

int16_t record_process_color(const uint8_t* raw, uint8_t* picture) {
    g_seen.calls.push_back("process");
    g_seen.raw = raw;
    const uint32_t raw_size = GlobalSize(GlobalHandle(raw));
    g_seen.raw_block.assign(raw, raw + raw_size);
    g_seen.picture_at_process = picture;
    g_seen.picture_block = GlobalSize(GlobalHandle(picture));
    g_seen.header_at_process.assign(picture, picture + 40);
    return 1;
}

int16_t record_white_balance(uint8_t* picture, int16_t value) {
    g_seen.calls.push_back("balance");
    g_seen.picture_at_balance = picture;
    g_seen.header_at_balance.assign(picture, picture + 40);
    g_seen.raw_released_before_balance = GlobalHandle(g_seen.raw) == 0;
    g_seen.balance_value = value;
    return 1;
}

constexpr HuemillCalls kDouble = {record_process_color, record_white_balance};
constexpr HuemillCalls kMissing = {record_process_color, nullptr};

// Puts the recording double in place of the library for one test.
class UseDouble {
public:
    explicit UseDouble(const HuemillCalls* calls = &kDouble) {
        g_seen = Recording{};
        set_huemill_override(calls);
    }
    ~UseDouble() { set_huemill_override(nullptr); }
    UseDouble(const UseDouble&) = delete;
    UseDouble& operator=(const UseDouble&) = delete;
};

std::vector<uint8_t> expected_picture_header() {
    std::vector<uint8_t> h(40, 0);
    h[0] = 40;
    h[4] = 0x00, h[5] = 0x02;  // 512
    h[8] = 246;
    h[12] = 1;
    h[14] = 24;
    h[20] = 0x00, h[21] = 0xC4, h[22] = 0x05;  // 377856
    return h;
}

}  // namespace

TEST(LibraryFrameJob, HandsRawFrameAndPictureToTheLibraryInOrder) {
    TempDir dir;
    SeamGuard seam;
    UseDouble library;
    const auto frame = seeded_bytes(kFrame, 21);
    ASSERT_TRUE(write_file(dir.file("in.lib"), frame));
    std::vector<uint32_t> sizes;
    host::record_allocation_sizes(&sizes);
    convert_library_frame(dir.file("out.bmp").c_str(), dir.file("in.lib").c_str(), kFrame, 3, 0);

    EXPECT_EQ(g_seen.calls, (std::vector<std::string>{"process", "balance"}));
    EXPECT_EQ(g_seen.raw_block, frame);
    EXPECT_EQ(g_seen.picture_block, kPictureBytes);
    EXPECT_EQ(g_seen.header_at_process, expected_picture_header());
    EXPECT_EQ(g_seen.header_at_balance, expected_picture_header());
    EXPECT_NE(g_seen.picture_at_process, nullptr);
    EXPECT_EQ(g_seen.picture_at_balance, g_seen.picture_at_process);
    EXPECT_TRUE(g_seen.raw_released_before_balance);
    EXPECT_EQ(g_seen.balance_value, 3);
    // Raw buffer, library picture, output block, then the geometry's own blocks.
    ASSERT_GE(sizes.size(), 3u);
    EXPECT_EQ(std::vector<uint32_t>(sizes.begin(), sizes.begin() + 3),
              (std::vector<uint32_t>{kFrame, kPictureBytes, kOutputBlock}));
    EXPECT_TRUE(seam.nothing_leaked());
}

TEST(LibraryFrameJob, WhiteBalanceValueReachesTheLibraryUnchanged) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("in.lib"), seeded_bytes(kFrame, 4)));
    for (int16_t value : {int16_t{0}, int16_t{1}, int16_t{-1}, int16_t{-7}, int16_t{32767}, int16_t{-32768}}) {
        SCOPED_TRACE(value);
        UseDouble library;
        convert_library_frame(dir.file("out.bmp").c_str(), dir.file("in.lib").c_str(), kFrame, value, 1);
        ASSERT_EQ(g_seen.calls.size(), 2u);
        EXPECT_EQ(g_seen.balance_value, value);
    }
}

// The library reads a whole frame, so the raw block always holds at least one;
// exactly library_raw_size bytes of the file are read into it, the rest is zero.
TEST(LibraryFrameJob, RawBufferHoldsAtLeastOneFrame) {
    struct Case {
        int32_t raw_size;
        size_t file_bytes;
        uint32_t block;
    };
    const Case cases[] = {
        {1, kFrame, kFrame}, {1000, kFrame, kFrame}, {int32_t{kFrame}, kFrame + 5, kFrame}, {200000, 200000, 200000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw_size);
        TempDir dir;
        SeamGuard seam;
        UseDouble library;
        const auto file = seeded_bytes(c.file_bytes, 9);
        ASSERT_TRUE(write_file(dir.file("in.lib"), file));
        convert_library_frame(dir.file("out.bmp").c_str(), dir.file("in.lib").c_str(), c.raw_size, 1, 0);
        ASSERT_EQ(g_seen.raw_block.size(), c.block);
        std::vector<uint8_t> expected(c.block, 0);
        std::copy(file.begin(), file.begin() + c.raw_size, expected.begin());
        EXPECT_EQ(g_seen.raw_block, expected);
        EXPECT_TRUE(seam.nothing_leaked());
    }
}

// Failures up to the output block: status 0, nothing leaked, the output file
// keeps its bytes and no stray file appears beside it.
TEST(LibraryFrameJob, FailuresBeforeTheGeometry) {
    enum class Fault { none, no_input, fail_raw, short_read, fail_picture, fail_output_block, no_library };
    struct Case {
        const char* name;
        int32_t raw_size;
        size_t file_bytes;
        Fault fault;
        size_t library_calls;
    };
    const Case cases[] = {
        {"input missing", int32_t{kFrame}, 0, Fault::no_input, 0},
        {"size -1", -1, kFrame, Fault::none, 0},
        {"size 0", 0, kFrame, Fault::none, 0},
        {"size far beyond memory", INT32_MAX, kFrame, Fault::none, 0},
        {"size one beyond the file", int32_t{kFrame} + 1, kFrame, Fault::none, 0},
        {"empty file", 1, 0, Fault::none, 0},
        {"raw buffer", int32_t{kFrame}, kFrame, Fault::fail_raw, 0},
        {"short read", int32_t{kFrame}, kFrame, Fault::short_read, 0},
        {"library picture", int32_t{kFrame}, kFrame, Fault::fail_picture, 0},
        {"output block", int32_t{kFrame}, kFrame, Fault::fail_output_block, 2},
        {"library missing", int32_t{kFrame}, kFrame, Fault::no_library, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SeamGuard seam;
        UseDouble library(c.fault == Fault::no_library ? &kMissing : &kDouble);
        const std::string in = dir.file("in.lib"), out = dir.file("out.bmp");
        const std::vector<uint8_t> old(100, 0x42);
        ASSERT_TRUE(write_file(out, old));
        if (c.fault != Fault::no_input) {
            ASSERT_TRUE(write_file(in, seeded_bytes(c.file_bytes, 13)));
        }
        if (c.fault == Fault::fail_raw) host::fail_allocation_at(0);
        if (c.fault == Fault::fail_picture) host::fail_allocation_at(1);
        if (c.fault == Fault::fail_output_block) host::fail_allocation_at(2);
        if (c.fault == Fault::short_read) host::short_read_at(0);
        EXPECT_EQ(convert_library_frame(out.c_str(), in.c_str(), c.raw_size, 1, 0), 0);
        EXPECT_EQ(g_seen.calls.size(), c.library_calls);
        EXPECT_EQ(read_file(out), old);
        EXPECT_EQ(dir.entries().size(), c.fault == Fault::no_input ? 1u : 2u);
        EXPECT_TRUE(seam.nothing_leaked());
        EXPECT_TRUE(seam.lines.empty());
        // Sizes of 0 or below fail before any block is asked for.
        if (c.raw_size <= 0) {
            EXPECT_EQ(host::tally().allocations, 0u);
        }
        // Without the library nothing is even opened.
        if (c.fault == Fault::no_library) {
            EXPECT_EQ(host::tally().opens, 0u);
        }
    }
}

TEST(LibraryFrameJob, MissingPathsFailBeforeAnything) {
    SeamGuard seam;
    UseDouble library;
    EXPECT_EQ(convert_library_frame(nullptr, "in.lib", kFrame, 1, 0), 0);
    EXPECT_EQ(convert_library_frame("out.bmp", nullptr, kFrame, 1, 0), 0);
    EXPECT_EQ(host::tally().opens, 0u);
    EXPECT_EQ(host::tally().allocations, 0u);
    EXPECT_TRUE(g_seen.calls.empty());
}

namespace {

// Runs `exe` with `args` in the folder `cwd` and the extra environment entry
// `env` (may be empty); returns its exit status, or -1.
int run_in(const std::string& cwd, const std::string& exe, const std::vector<std::string>& args,
           const std::string& env) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        if (!env.empty()) putenv(const_cast<char*>(env.c_str()));
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool copy_file(const std::string& from, const std::string& to, mode_t mode) {
    return write_file(to, read_file(from)) && chmod(to.c_str(), mode) == 0;
}

}  // namespace

// The program copied away from its library: the library frame job fails before
// touching anything, even with a library in the working folder or on the
// loader's search path, while the VGA job still converts. Every place looked in
// lies relative to the program, so no installation on the machine is found.
TEST(HuemillLoader, ProgramWithoutItsLibrary) {
    TempDir program, work;
    const std::string exe = program.file("zuvaimg");
    ASSERT_TRUE(copy_file(std::string(ZUVA_BIN_DIR) + "/zuvaimg", exe, 0755));
    ASSERT_TRUE(copy_file(std::string(ZUVA_BIN_DIR) + "/libhuemill.so", work.file("libhuemill.so"), 0755));
    ASSERT_TRUE(write_file(work.file("in.lib"), seeded_bytes(kFrame, 2)));
    ASSERT_TRUE(write_file(work.file("in.raw"), seeded_bytes(320 * 240, 2)));
    const std::vector<uint8_t> old(10, 7);
    ASSERT_TRUE(write_file(work.file("old.bmp"), old));

    const std::string search = "LD_LIBRARY_PATH=" + work.path();
    for (const std::string& env : {std::string(), search}) {
        SCOPED_TRACE(env);
        EXPECT_EQ(run_in(work.path(), exe, {"out.bmp", "in.lib", "125952", "1", "0", "0"}, env), 0);
        EXPECT_FALSE(file_exists(work.file("out.bmp")));
        EXPECT_EQ(run_in(work.path(), exe, {"old.bmp", "in.lib", "125952", "1", "1", "0"}, env), 0);
        EXPECT_EQ(read_file(work.file("old.bmp")), old);
    }
    EXPECT_EQ(run_in(work.path(), exe, {"vga.bmp", "in.raw", "0", "0", "1", "1"}, ""), 1);
    EXPECT_EQ(read_file(work.file("vga.bmp")).size(), 230454u);
}

namespace {

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325u;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3u;
    return h;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

const std::string kSample = std::string(ZUVA_SOURCE_DIR) + "/samples/chart_library.raw";

}  // namespace

// The bundled chart through the built library and the whole geometry chain.
// The digests are those of the files an independent model of the conversion
// writes for the same input.
TEST(LibraryFrameJob, ConvertsTheSampleChartToBothFrameSizes) {
    struct Case {
        int16_t white_balance, half;
        size_t file_bytes;
        uint32_t w, h;
        uint64_t digest;
    };
    // The chart averages to grey, so balancing it changes no byte: 0 and 1 agree.
    const Case cases[] = {{1, 0, 921654, 640, 480, 0xad316a919e0345e7u},
                          {0, 0, 921654, 640, 480, 0xad316a919e0345e7u},
                          {1, 1, 230454, 320, 240, 0x2d6b1c9240a1db56u},
                          {1, -1, 230454, 320, 240, 0x2d6b1c9240a1db56u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "white balance " << c.white_balance << ", half " << c.half);
        TempDir dir;
        SeamGuard seam;
        const std::string out = dir.file("out.bmp");
        ASSERT_EQ(convert_library_frame(out.c_str(), kSample.c_str(), kFrame, c.white_balance, c.half), 1);
        const auto bmp = read_file(out);
        ASSERT_EQ(bmp.size(), c.file_bytes);
        EXPECT_EQ(le32(bmp, 2), c.file_bytes);
        EXPECT_EQ(le32(bmp, 10), 54u);
        EXPECT_EQ(le32(bmp, 14 + 4), c.w);
        EXPECT_EQ(le32(bmp, 14 + 8), c.h);
        EXPECT_EQ(fnv1a(bmp), c.digest);
        EXPECT_TRUE(seam.nothing_leaked());
        EXPECT_EQ(dir.entries().size(), 1u);
    }
}

// Failures from the resampling on: the geometry's blocks are found by their
// sizes in a clean run (resampled picture, then the fitting's work buffer).
TEST(LibraryFrameJob, FailuresFromTheGeometryOn) {
    enum class Fault { resample_block, fit_buffer, no_folder, short_header_write, short_dib_write };
    struct Case {
        const char* name;
        int16_t half;
        Fault fault;
    };
    const Case cases[] = {
        {"resampled picture, 640x480", 0, Fault::resample_block},
        {"resampled picture, 320x240", 1, Fault::resample_block},
        {"work buffer of the fitting, 640x480", 0, Fault::fit_buffer},
        {"work buffer of the fitting, 320x240", -1, Fault::fit_buffer},
        {"output folder missing", 0, Fault::no_folder},
        {"file header write falls short", 1, Fault::short_header_write},
        {"picture write falls short", 0, Fault::short_dib_write},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<uint32_t> sizes;
        {
            SeamGuard clean;
            host::record_allocation_sizes(&sizes);
            ASSERT_EQ(convert_library_frame(dir.file("clean.bmp").c_str(), kSample.c_str(), kFrame, 1, c.half), 1);
        }
        const uint32_t resampled = c.half == 0 ? 556300u : 139088u;
        auto index_of = [&](uint32_t bytes) {
            const auto it = std::find(sizes.begin(), sizes.end(), bytes);
            return it == sizes.end() ? int64_t{-1} : static_cast<int64_t>(it - sizes.begin());
        };
        SeamGuard seam;
        std::string out = dir.file("out.bmp");
        const std::vector<uint8_t> old(100, 0x42);
        ASSERT_TRUE(write_file(out, old));
        if (c.fault == Fault::resample_block) {
            ASSERT_EQ(index_of(resampled), 3);
            host::fail_allocation_at(3);
        }
        if (c.fault == Fault::fit_buffer) {
            ASSERT_GT(index_of(9600), 3);
            host::fail_allocation_at(index_of(9600));
        }
        if (c.fault == Fault::no_folder) out = dir.file("none/out.bmp");
        if (c.fault == Fault::short_header_write) host::short_write_at(0);
        if (c.fault == Fault::short_dib_write) host::short_write_at(1);
        EXPECT_EQ(convert_library_frame(out.c_str(), kSample.c_str(), kFrame, 1, c.half), 0);
        EXPECT_EQ(read_file(dir.file("out.bmp")), old);
        EXPECT_EQ(dir.entries().size(), 2u);  // clean.bmp and out.bmp, no stray file
        EXPECT_TRUE(seam.nothing_leaked());
    }
}

// The built program beside its library, run from another folder.
TEST(LibraryFrameJob, ProgramConvertsWithTheLibraryBesideIt) {
    TempDir work;
    const std::string exe = std::string(ZUVA_BIN_DIR) + "/zuvaimg";
    EXPECT_EQ(run_in(work.path(), exe, {"out.bmp", kSample, "125952", "1", "0", "0"}, ""), 1);
    EXPECT_EQ(fnv1a(read_file(work.file("out.bmp"))), 0xad316a919e0345e7u);
}
