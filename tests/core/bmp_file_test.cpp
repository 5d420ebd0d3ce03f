// BMP output: the file header, whole-file replacement of an existing output,
// and what a failed or refused write leaves behind.

#include "core/bmp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

using testing_support::read_file;
using testing_support::SeamGuard;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Gives 52 bytes, 40 for the header and 12 for pixels, in a running pattern instead of real header
// fields. The tests can therefore only expect the bytes to be copied as they stand. Neighbouring
// bytes differ by 7 (modulo 256), so a shifted or repeated copy would show.
std::vector<uint8_t> small_dib() {
    std::vector<uint8_t> dib(40 + 12);
    for (size_t i = 0; i < dib.size(); ++i) dib[i] = static_cast<uint8_t>(i * 7);
    return dib;
}

}  // namespace

TEST(WriteBmpFile, WritesFileHeaderThenDib) {
    TempDir dir;
    SeamGuard seam;
    const auto dib = small_dib();
    ASSERT_TRUE(write_bmp_file(dir.file("a.bmp").c_str(), dib, static_cast<uint32_t>(dib.size())));
    const auto file = read_file(dir.file("a.bmp"));
    // Must stop the test on a mismatch, because the comparisons below step 14 bytes into the file.
    ASSERT_EQ(file.size(), dib.size() + 14);
    // Little-endian fields: the file size is 14 + 52 = 66, and the pixels start at 14 + 40 = 54.
    const std::vector<uint8_t> header = {'B', 'M', 66, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 14), header);
    EXPECT_TRUE(std::equal(dib.begin(), dib.end(), file.begin() + 14));
    EXPECT_EQ(dir.entries().size(), 1u);  // no temporary file left
    EXPECT_TRUE(seam.nothing_leaked());
}

// The old 5000 bytes outlast the new 66, so a write without truncation would leave a tail that the
// size check catches. Mode 0640 differs from the 0644 a new file gets under umask 022.
TEST(WriteBmpFile, ReplacesLongerFileCompletelyAndKeepsItsPermissions) {
    TempDir dir;
    const std::string out = dir.file("a.bmp");
    ASSERT_TRUE(write_file(out, std::vector<uint8_t>(5000, 0xEE)));
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    const auto dib = small_dib();
    ASSERT_TRUE(write_bmp_file(out.c_str(), dib, static_cast<uint32_t>(dib.size())));
    EXPECT_EQ(read_file(out).size(), dib.size() + 14);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(WriteBmpFile, NewFileGetsUsualPermissions) {
    TempDir dir;
    // The umask is fixed so that the result does not depend on the caller's environment: 0666
    // without the 022 bits is 0644.
    const mode_t old = umask(022);
    const auto dib = small_dib();
    ASSERT_TRUE(write_bmp_file(dir.file("n.bmp").c_str(), dib, static_cast<uint32_t>(dib.size())));
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("n.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(WriteBmpFile, ShortWriteLeavesExistingFileAsItWas) {
    const auto dib = small_dib();
    for (int64_t which : {0, 1}) {
        SCOPED_TRACE(which);
        TempDir dir;
        SeamGuard seam;
        const std::string out = dir.file("a.bmp");
        const std::vector<uint8_t> old(777, 0x5A);
        ASSERT_TRUE(write_file(out, old));
        // Armed only after the old file is in place, so the write under test is the one that meets
        // it.
        host::short_write_at(which);
        EXPECT_FALSE(write_bmp_file(out.c_str(), dib, static_cast<uint32_t>(dib.size())));
        EXPECT_EQ(read_file(out), old);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.bmp"});
        EXPECT_TRUE(seam.nothing_leaked());
    }
}

TEST(WriteBmpFile, RefusedTargets) {
    TempDir dir;
    SeamGuard seam;
    const auto dib = small_dib();
    const auto n = static_cast<uint32_t>(dib.size());
    EXPECT_FALSE(write_bmp_file(dir.file("missing/a.bmp").c_str(), dib, n));
    EXPECT_FALSE(write_bmp_file(dir.path().c_str(), dib, n));  // a folder
    EXPECT_FALSE(write_bmp_file(nullptr, dib, n));
    EXPECT_FALSE(write_bmp_file(dir.file("a.bmp").c_str(), dib, n + 1));  // more than the DIB holds
    // One check covers all four refusals: none may leave an output, a temporary file or a newly
    // made "missing" folder.
    EXPECT_TRUE(dir.entries().empty());
    EXPECT_TRUE(seam.nothing_leaked());
}

TEST(WriteBmpFile, DevicesAreWrittenDirectly) {
    const auto dib = small_dib();
    EXPECT_TRUE(write_bmp_file("/dev/null", dib, static_cast<uint32_t>(dib.size())));
    // /dev/full fails writes with ENOSPC, so this error has to reach the return value.
    EXPECT_FALSE(write_bmp_file("/dev/full", dib, static_cast<uint32_t>(dib.size())));
}

TEST(WriteBmpFile, SymbolicLinkIsWrittenThroughToItsTarget) {
    TempDir dir;
    const std::string target = dir.file("target.bmp"), link = dir.file("link.bmp");
    ASSERT_TRUE(write_file(target, {1, 2, 3}));
    // A relative link target resolves from the link's own folder, not from the working directory.
    ASSERT_EQ(symlink("target.bmp", link.c_str()), 0);
    const auto dib = small_dib();
    ASSERT_TRUE(write_bmp_file(link.c_str(), dib, static_cast<uint32_t>(dib.size())));
    struct stat st {};
    // lstat examines the link itself, where stat would follow it. Renaming a new file over the
    // link would fail here and leave the target at 3 bytes.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(target).size(), dib.size() + 14);
}
