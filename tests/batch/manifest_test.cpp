// What a run records of its pictures: each keeps its frame's modification
// time, and --manifest lists the pictures made with their SHA-256 in the form
// sha256sum -c checks from the output folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "batch/manifest.h"
#include "batch_support.h"
#include "test_support.h"

using batch_support::kBatch;
using testing_support::read_file;
using testing_support::seeded_bytes;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

constexpr size_t kHalf = 76800;

std::string hex(const batch::Digest& d) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : d) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// sha256sum -c run in `folder` on `list`; its exit status.
int check_with_sha256sum(const std::string& folder, const std::string& list) {
    const pid_t pid =
        testing_support::spawn_quietly({"sh", "-c", "cd \"$0\" && sha256sum -c --strict \"$1\"", folder, list});
    return batch_support::finish(pid);
}

}  // namespace

TEST(BatchManifest, DigestsAndLinesAsSha256sumWritesThem) {
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    EXPECT_EQ(hex(batch::sha256_of(abc)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(batch::sha256_of({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const batch::Digest d = batch::sha256_of(abc);
    const std::string h = hex(d);
    const std::pair<std::string, std::string> lines[] = {
        {"a.bmp", h + "  a.bmp\n"},
        {"a b.bmp", h + "  a b.bmp\n"},
        {"a\\b.bmp", "\\" + h + "  a\\\\b.bmp\n"},
        {"a\nb.bmp", "\\" + h + "  a\\nb.bmp\n"},
        {"a\rb.bmp", "\\" + h + "  a\\rb.bmp\n"},
    };
    for (const auto& [name, want] : lines) EXPECT_EQ(batch::manifest_line(d, name), want);
}

// A run over frames (one that fails, names that need escapes) with
// --manifest: sha256sum -c passes in the output folder, the list holds the
// pictures made and no other, and each picture has its frame's time.
TEST(BatchManifest, ListsThePicturesMadeAndEachKeepsItsFramesTime) {
    TempDir in, out, scratch;
    const std::vector<std::string> stems = {"a", "b\\c", "d\ne", "f g"};
    for (size_t i = 0; i < stems.size(); ++i) {
        const std::string frame = in.file(stems[i] + ".raw");
        ASSERT_TRUE(write_file(frame, seeded_bytes(kHalf, static_cast<uint32_t>(i + 1))));
        const timespec times[2] = {{1000000000 + static_cast<time_t>(i) * 86400, 0},
                                   {1500000000 + static_cast<time_t>(i) * 3600, 123456789}};
        ASSERT_EQ(utimensat(AT_FDCWD, frame.c_str(), times, 0), 0);
    }
    ASSERT_TRUE(write_file(in.file("odd.raw"), seeded_bytes(10, 9)));
    const std::string list = out.file("SHA256SUMS");
    const auto r = batch_support::run(kBatch, {"-o", out.path(), "--manifest", list, in.path()}, scratch.path());
    EXPECT_EQ(r.status, 1);  // odd.raw fails
    EXPECT_EQ(check_with_sha256sum(out.path(), "SHA256SUMS"), 0) << batch_support::read_text(list);
    const std::string text = batch_support::read_text(list);
    std::string want;
    // Plan order: byte order of the frames' names.
    for (const char* stem : {"a", "b\\c", "d\ne", "f g"}) {
        want += batch::manifest_line(batch::sha256_of(read_file(out.file(std::string(stem) + ".bmp"))),
                                     std::string(stem) + ".bmp");
    }
    EXPECT_EQ(text, want);
    for (const std::string& stem : stems) {
        struct stat frame {
        }, picture{};
        ASSERT_EQ(stat(in.file(stem + ".raw").c_str(), &frame), 0);
        ASSERT_EQ(stat(out.file(stem + ".bmp").c_str(), &picture), 0);
        EXPECT_EQ(picture.st_mtim.tv_sec, frame.st_mtim.tv_sec) << stem;
        EXPECT_EQ(picture.st_mtim.tv_nsec, frame.st_mtim.tv_nsec) << stem;
    }

    // Resumed with -n: nothing is made, and the manifest says so.
    const auto again =
        batch_support::run(kBatch, {"-n", "-o", out.path(), "--manifest", list, in.file("a.raw")}, scratch.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(batch_support::read_text(list), "");
}

TEST(BatchManifest, RefusedOrFailedManifests) {
    TempDir in, out, scratch;
    ASSERT_TRUE(write_file(in.file("a.raw"), seeded_bytes(kHalf, 4)));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string line;  // the start of the first line
    };
    const Case cases[] = {
        {{"--manifest", scratch.file("m"), in.file("a.raw")}, 2, "zuvaimg-batch: --manifest needs --output"},
        {{"-o", out.path(), "--manifest", in.file("a.raw"), in.file("a.raw")},
         2,
         "zuvaimg-batch: --manifest " + in.file("a.raw") + " is the frame "},
        {{"-o", out.path(), "--manifest", out.file("a.bmp"), in.file("a.raw")},
         2,
         "zuvaimg-batch: --manifest " + out.file("a.bmp") + " is the picture of "},
        {{"-f", "-o", out.path(), "--manifest", scratch.file("missing/m"), in.file("a.raw")},
         1,
         "zuvaimg-batch: cannot write manifest " + scratch.file("missing/m") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = batch_support::run(kBatch, c.args, scratch.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
        EXPECT_EQ(read_file(in.file("a.raw")), seeded_bytes(kHalf, 4));
    }
}
