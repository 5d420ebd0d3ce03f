// Host files: whole transfers, injected short transfers, inputs that are not
// regular files, and the in-memory seam used by the fuzzers.

#include "host/files.h"
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"

using testing_support::SeamGuard;
using testing_support::TempDir;
using testing_support::write_file;

// Exercises the file calls against a temporary folder first, then against an in-memory map that
// takes the place of the disk. Each test holds a SeamGuard and ends by asking it whether anything
// leaked, so handles are closed before that check. Injected short reads are counted from a tally
// reset, and the map is handed to the seam by pointer.
TEST(HostFiles, ReadsWholeCountOrReportsWhatMoved) {
    TempDir dir;
    SeamGuard seam;
    ASSERT_TRUE(write_file(dir.file("f"), std::vector<uint8_t>(1000, 9)));
    std::vector<uint8_t> buf(2000);
    HFILE f = OpenFile(dir.file("f").c_str(), OF_READ);
    ASSERT_NE(f, HFILE_ERROR);
    EXPECT_EQ(_hread(f, buf.data(), 600), 600);
    EXPECT_EQ(_hread(f, buf.data(), 600), 400);  // end of file
    EXPECT_EQ(_hread(f, buf.data(), 600), 0);
    EXPECT_EQ(_lclose(f), 0);
    host::reset_tally();
    // Index 1 is the second read after the reset: the first returns all 10 bytes, the second 9,
    // although the file holds 1000.
    host::short_read_at(1);
    f = OpenFile(dir.file("f").c_str(), OF_READ);
    EXPECT_EQ(_hread(f, buf.data(), 10), 10);
    EXPECT_EQ(_hread(f, buf.data(), 10), 9);
    _lclose(f);
    EXPECT_EQ(OpenFile(dir.file("none").c_str(), OF_READ), HFILE_ERROR);
    EXPECT_TRUE(seam.nothing_leaked());
}

TEST(HostFiles, FolderAndFifoInputsDoNotHang) {
    TempDir dir;
    SeamGuard seam;
    std::vector<uint8_t> buf(16);
    HFILE f = OpenFile(dir.path().c_str(), OF_READ);
    // Opening a folder may succeed or fail; only a full 16-byte read would be wrong.
    if (f != HFILE_ERROR) {
        EXPECT_NE(_hread(f, buf.data(), 16), 16);
        _lclose(f);
    }
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    f = OpenFile(dir.file("fifo").c_str(), OF_READ);  // no writer: must not block
    ASSERT_NE(f, HFILE_ERROR);
    EXPECT_NE(_hread(f, buf.data(), 16), 16);
    _lclose(f);
    EXPECT_TRUE(seam.nothing_leaked());
}

TEST(HostFiles, MemorySeamReadsAndCommits) {
    SeamGuard seam;
    host::MemoryFiles files{{"in", {1, 2, 3}}};
    host::use_memory_files(&files);
    std::vector<uint8_t> buf(8);
    HFILE f = OpenFile("in", OF_READ);
    ASSERT_NE(f, HFILE_ERROR);
    EXPECT_EQ(_hread(f, buf.data(), 8), 3);
    _lclose(f);
    EXPECT_EQ(OpenFile("missing", OF_READ), HFILE_ERROR);
    f = OpenFile("out", OF_CREATE | OF_WRITE);
    // Writes the first two bytes left in buf by the earlier read, 1 and 2.
    EXPECT_EQ(_hwrite(f, buf.data(), 2), 2);
    EXPECT_EQ(files.count("out"), 0u);  // not there before the commit
    EXPECT_TRUE(host::commit_and_close(f));
    EXPECT_EQ(files.at("out"), (std::vector<uint8_t>{1, 2}));
    f = OpenFile("lost", OF_CREATE | OF_WRITE);
    _hwrite(f, buf.data(), 2);
    _lclose(f);  // closed without commit: discarded
    EXPECT_EQ(files.count("lost"), 0u);
    // The seam was given a pointer to the local map, so it is detached before the map is
    // destroyed.
    host::use_memory_files(nullptr);
    EXPECT_TRUE(seam.nothing_leaked());
}
