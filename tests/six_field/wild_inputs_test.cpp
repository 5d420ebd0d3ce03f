// Inputs from the wild, through the whole program: odd input files, raw sizes,
// paths and line lengths at their limits, and two conversions racing for one
// output. Each ends in a clean status 0 with nothing written, or a conversion.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "six_field/library_frame_job.h"
#include "six_field/vga_frame_job.h"
#include "six_field/win_main.h"
#include "test_support.h"

using testing_support::file_exists;
using testing_support::read_file;
using testing_support::SeamGuard;
using testing_support::seeded_bytes;
using testing_support::TempDir;
using testing_support::write_file;

TEST(WildInputs, FolderAndFifoAsInput) {
    TempDir dir;
    SeamGuard seam;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    for (const std::string& in : {dir.path(), dir.file("fifo")}) {
        SCOPED_TRACE(in);
        EXPECT_EQ(convert_vga_frame(dir.file("o.bmp").c_str(), in.c_str(), 0), 0);
        EXPECT_EQ(convert_library_frame(dir.file("o.bmp").c_str(), in.c_str(), 125952, 1, 0), 0);
        EXPECT_FALSE(file_exists(dir.file("o.bmp")));
    }
    EXPECT_TRUE(seam.nothing_leaked());
}

TEST(WildInputs, LibraryRawSizes) {
    TempDir dir;
    SeamGuard seam;
    ASSERT_TRUE(write_file(dir.file("in.lib"), seeded_bytes(125952, 4)));
    struct Case {
        int32_t size;
        int16_t status;
    };
    const Case cases[] = {{-1, 0},     {0, 0},      {1, 1},         {125951, 1},
                          {125952, 1}, {125953, 0}, {INT32_MAX, 0}, {INT32_MIN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string name = std::to_string(c.size);
        name.append(".bmp");
        const std::string out = dir.file(name);
        EXPECT_EQ(convert_library_frame(out.c_str(), dir.file("in.lib").c_str(), c.size, 1, 1), c.status);
        EXPECT_EQ(read_file(out).size(), c.status == 1 ? 230454u : 0u);
    }
    EXPECT_TRUE(seam.nothing_leaked());
}

namespace {

// A path of exactly `length` characters inside nested folders of `dir`, whose
// file name is padded to fit; the folders are made.
std::string path_of_length(const TempDir& dir, size_t length) {
    std::string p = dir.path();
    while (length - p.size() > 60) {
        p.append(1, '/').append(50, 'd');
        mkdir(p.c_str(), 0700);
    }
    const size_t name = length - p.size() - 5;
    p.append(1, '/').append(name, 'n').append(".bmp");
    return p;
}

}  // namespace

TEST(WildInputs, PathsOf259And260Characters) {
    TempDir dir;
    const std::string in = dir.file("in.raw");
    ASSERT_TRUE(write_file(in, seeded_bytes(320 * 240, 8)));
    const std::string out259 = path_of_length(dir, 259);
    const std::string out260 = path_of_length(dir, 260);
    ASSERT_EQ(out259.size(), 259u);
    ASSERT_EQ(out260.size(), 260u);
    EXPECT_EQ(WinMain(nullptr, nullptr, (out259 + " " + in + " 0 0 1 1").c_str(), 0), 1);
    EXPECT_EQ(read_file(out259).size(), 230454u);
    EXPECT_EQ(WinMain(nullptr, nullptr, (out260 + " " + in + " 0 0 1 1").c_str(), 0), 0);
    EXPECT_FALSE(file_exists(out260));
}

TEST(WildInputs, CommandLinesOf1023And1024Characters) {
    TempDir dir;
    const std::string in = dir.file("in.raw");
    ASSERT_TRUE(write_file(in, seeded_bytes(320 * 240, 8)));
    std::string line = dir.file("o.bmp") + " " + in + " 0 0 1 1 ";
    line.resize(1023, 'x');  // ignored text after the sixth field
    EXPECT_EQ(WinMain(nullptr, nullptr, line.c_str(), 0), 1);
    EXPECT_TRUE(file_exists(dir.file("o.bmp")));
    line = dir.file("p.bmp") + " " + in + " 0 0 1 1 ";
    line.resize(1024, 'x');
    EXPECT_EQ(WinMain(nullptr, nullptr, line.c_str(), 0), 0);
    EXPECT_FALSE(file_exists(dir.file("p.bmp")));
}

TEST(WildInputs, UnwritableOutputFolders) {
    TempDir dir;
    SeamGuard seam;
    const std::string in = dir.file("in.raw");
    ASSERT_TRUE(write_file(in, seeded_bytes(320 * 240, 8)));
    // A file system that refuses new files even to the superuser.
    EXPECT_EQ(convert_vga_frame("/proc/zuvaimg-test.bmp", in.c_str(), 1), 0);
    if (geteuid() != 0) {
        ASSERT_EQ(mkdir(dir.file("ro").c_str(), 0500), 0);
        EXPECT_EQ(convert_vga_frame(dir.file("ro/o.bmp").c_str(), in.c_str(), 1), 0);
        EXPECT_TRUE(TempDir::entries_of(dir.file("ro")).empty());
    }
    EXPECT_TRUE(seam.nothing_leaked());
}

// Two programs converting different frames to one output at the same time: the
// file ends as one complete BMP of either frame, and no temporary file remains.
TEST(WildInputs, RacingConversionsLeaveOneCompleteFile) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("a.raw"), seeded_bytes(640 * 480, 1)));
    ASSERT_TRUE(write_file(dir.file("b.raw"), seeded_bytes(640 * 480, 2)));
    const std::string exe = ZUVA_BIN_DIR "/zuvaimg";
    const std::string out = dir.file("out.bmp");
    std::vector<pid_t> children;
    for (const char* in : {"a.raw", "b.raw"}) {
        const std::string input = dir.file(in);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < 5; ++i) {
                pid_t p = fork();
                if (p == 0) {
                    execl(exe.c_str(), exe.c_str(), out.c_str(), input.c_str(), "0", "0", "0", "1", nullptr);
                    _exit(99);
                }
                int st = 0;
                waitpid(p, &st, 0);
                if (!WIFEXITED(st) || WEXITSTATUS(st) != 1) _exit(1);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(convert_vga_frame(dir.file("a.bmp").c_str(), dir.file("a.raw").c_str(), 0), 1);
    ASSERT_EQ(convert_vga_frame(dir.file("b.bmp").c_str(), dir.file("b.raw").c_str(), 0), 1);
    const auto result = read_file(out);
    EXPECT_TRUE(result == read_file(dir.file("a.bmp")) || result == read_file(dir.file("b.bmp")));
    EXPECT_EQ(dir.entries().size(), 5u);  // two inputs, the output and the two references
}
