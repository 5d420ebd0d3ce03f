// The library's frame kinds and read_frame: a file's size tells its kind
// before it is read, a pipe's what it gives; the words of every failure are
// zuvaimg-batch's; a regular file's modification time comes with the frame.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "zuvaimg/zuvaimg.h"

using testing_support::seeded_bytes;
using testing_support::TempDir;
using testing_support::write_file;
using zuvaimg::FrameKind;
using zuvaimg::ReadProblem;

// One table drives the lookups in both directions: size to kind and back, name to kind and back. A
// row that breaks either round trip fails here.
TEST(FrameKinds, SizesNamesAndSidesAgree) {
    struct Case {
        FrameKind kind;
        size_t bytes;
        const char* name;
        int width, height;
        // Empty for a kind that has no refusal; only the library row carries words.
        const char* dng_refusal;
    };
    // The library row expects sides of 0 by 0, so its byte count cannot be worked out from width
    // times height as it can for the other two (640 * 480 = 307200).
    const Case cases[] = {
        {FrameKind::vga, 307200, "vga", 640, 480, ""},
        {FrameKind::vga_half, 76800, "vga-half", 320, 240, ""},
        {FrameKind::library, 125952, "library", 0, 0, "a DNG master is made of a VGA frame only"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zuvaimg::bytes_of(c.kind), c.bytes);
        EXPECT_EQ(zuvaimg::kind_of_size(c.bytes), c.kind);
        EXPECT_EQ(zuvaimg::name_of(c.kind), c.name);
        EXPECT_EQ(zuvaimg::kind_named(c.name), c.kind);
        EXPECT_EQ(zuvaimg::sides_of(c.kind), (std::array<int, 2>{c.width, c.height}));
        EXPECT_EQ(zuvaimg::dng_refusal(c.kind), c.dng_refusal);
    }
    // Sizes match exactly: one byte over the VGA size is no kind at all, and neither is an empty
    // file. Names match by case too.
    EXPECT_EQ(zuvaimg::kind_of_size(307201), std::nullopt);
    EXPECT_EQ(zuvaimg::kind_of_size(0), std::nullopt);
    EXPECT_EQ(zuvaimg::kind_named("VGA"), std::nullopt);
}

TEST(ReadFrame, FilesGiveTheirKindOrTheBatchsWords) {
    TempDir dir;
    struct Case {
        size_t bytes;
        // Empty lets the size choose the kind. A named kind needs only enough bytes: 307201 read
        // as vga_half gives the first 76800.
        std::optional<FrameKind> as;
        ReadProblem problem;
        std::string reason;
        // Compared only when the read succeeds; in the failing rows the empty braces merely fill
        // the field.
        FrameKind kind;
        size_t size;
    };
    const Case cases[] = {
        {307200, {}, ReadProblem::none, "", FrameKind::vga, 307200},
        {76800, {}, ReadProblem::none, "", FrameKind::vga_half, 76800},
        {125952, {}, ReadProblem::none, "", FrameKind::library, 125952},
        {307201, FrameKind::vga_half, ReadProblem::none, "", FrameKind::vga_half, 76800},  // the rest is ignored
        {1000, {}, ReadProblem::unknown_size, "unknown frame size 1000 bytes", {}, 0},
        {0, {}, ReadProblem::unknown_size, "unknown frame size 0 bytes", {}, 0},
        {1000, FrameKind::vga, ReadProblem::too_short, "too short: 1000 bytes, a vga frame has 307200", {}, 0},
    };
    // Shared by all the cases, so it may hold more than the current frame. Only the first
    // `got.size` bytes are compared below.
    std::vector<uint8_t> buffer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<uint8_t> frame = seeded_bytes(c.bytes, 5);
        const std::string path = dir.file("f.raw");
        ASSERT_TRUE(write_file(path, frame));
        // Access time, then modification time. They are set after the write, which would itself
        // move the modification time; the 5 nanoseconds show whether the part below a second is
        // carried through.
        const timespec times[2] = {{951868798, 5}, {951868798, 5}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        const zuvaimg::FrameRead got = zuvaimg::read_frame(path.c_str(), c.as, buffer);
        EXPECT_EQ(got.problem, c.problem);
        EXPECT_EQ(got.reason, c.reason);
        if (got) {
            EXPECT_EQ(got.kind, c.kind);
            ASSERT_EQ(got.size, c.size);
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<long>(c.size), frame.begin()));
            EXPECT_EQ(got.modified, 951868798);
            EXPECT_EQ(got.modified_nanoseconds, 5);
        }
    }
    const zuvaimg::FrameRead missing = zuvaimg::read_frame(dir.file("missing.raw").c_str(), {}, buffer);
    EXPECT_EQ(missing.problem, ReadProblem::cannot_read);
    EXPECT_EQ(missing.reason, "cannot read: No such file or directory");
    EXPECT_EQ(missing.error_number, ENOENT);
    // On Linux a directory opens for reading and only the read fails, with EISDIR, so this is a
    // different failure from the missing file's.
    const zuvaimg::FrameRead folder = zuvaimg::read_frame(dir.path().c_str(), {}, buffer);
    EXPECT_EQ(folder.reason, "cannot read: Is a directory");
    EXPECT_EQ(folder.error_number, EISDIR);
}

// A stream its caller read: the bytes to ask for, and what those it gave hold.
TEST(ReadFrame, StreamsReadByTheCallerAreSettledTheSameWay) {
    // One byte more than the largest frame, so that a stream of exactly 307200 bytes can be told
    // from a longer one. With the kind named, its own size is enough.
    EXPECT_EQ(zuvaimg::stream_bytes_to_read({}), 307201U);
    EXPECT_EQ(zuvaimg::stream_bytes_to_read(FrameKind::library), 125952U);
    struct Case {
        // Only this count is passed on, not the bytes themselves. At 307201 the reader stopped
        // asking, so the reason can say no more than "over 307200".
        size_t delivered;
        std::optional<FrameKind> as;
        ReadProblem problem;
        std::string reason;
        FrameKind kind;
    };
    const Case cases[] = {
        {76800, {}, ReadProblem::none, "", FrameKind::vga_half},
        {307201, {}, ReadProblem::unknown_size, "unknown frame size over 307200 bytes", {}},
        {0, {}, ReadProblem::unknown_size, "unknown frame size 0 bytes", {}},
        {125952, FrameKind::library, ReadProblem::none, "", FrameKind::library},
        {100, FrameKind::library, ReadProblem::too_short, "too short: 100 bytes, a library frame has 125952", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delivered);
        const zuvaimg::FrameRead got = zuvaimg::frame_of_stream(c.delivered, c.as);
        EXPECT_EQ(got.problem, c.problem);
        EXPECT_EQ(got.reason, c.reason);
        if (got) {
            EXPECT_EQ(got.kind, c.kind);
            EXPECT_EQ(got.size, zuvaimg::bytes_of(c.kind));
            EXPECT_FALSE(got.modified.has_value());
        }
    }
}

// A pipe's size is what it gives, read up to a byte past the largest frame; it has no time.
TEST(ReadFrame, PipesAreToldByWhatTheyGive) {
    struct Case {
        size_t bytes;
        std::string reason;
        FrameKind kind;
    };
    const Case cases[] = {
        {76800, "", FrameKind::vga_half},
        {307200, "", FrameKind::vga},
        {307201, "unknown frame size over 307200 bytes", {}},
        {5000000, "unknown frame size over 307200 bytes", {}},  // never read to its end
        {1000, "unknown frame size 1000 bytes", {}},
    };
    // The writer of a pipe read only in part gets EPIPE, not the signal.
    signal(SIGPIPE, SIG_IGN);
    std::vector<uint8_t> buffer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        // Needs its own thread: even the 76800-byte frame exceeds a Linux pipe's default 65536
        // bytes, so writing it all before reading would block for good.
        std::thread writer([&] {
            const std::vector<uint8_t> bytes = seeded_bytes(c.bytes, 6);
            size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;  // the reader has gone
                done += static_cast<size_t>(n);
            }
            // Gives the reader its end of file. Without it a 1000-byte pipe would leave read_frame
            // waiting for more.
            close(fds[1]);
        });
        const zuvaimg::FrameRead got = zuvaimg::read_frame(fds[0], {}, buffer);
        // Must come before the join: with 5000000 bytes the writer is blocked on a full pipe, and
        // only closing the read end makes its write fail and the thread end.
        close(fds[0]);
        writer.join();
        EXPECT_EQ(got.reason, c.reason);
        if (got) {
            EXPECT_EQ(got.kind, c.kind);
            EXPECT_EQ(got.size, c.bytes);
            EXPECT_FALSE(got.modified.has_value());
        }
    }
}
