// zuvaimg-batch reads frames with its own descriptors (it waits on the stop
// pipe while standard input is silent), yet in the library's kinds and words:
// for the same file or stream, batch::read_frame and zuvaimg::read_frame give
// the same kind, bytes and time, or the same reason, the batch's with its hint.

#include "batch/frame_reading.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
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

namespace {

struct Case {
    size_t bytes;
    batch::Job job;
};

std::optional<FrameKind> kind_of(batch::Job job) {
    switch (job) {
        case batch::Job::vga: return FrameKind::vga;
        case batch::Job::vga_half: return FrameKind::vga_half;
        case batch::Job::library: return FrameKind::library;
        case batch::Job::detect: break;
    }
    return std::nullopt;
}

// The batch's reading of `input` against the library's (`library`, of the same bytes).
void expect_the_same(const std::string& input, batch::Job job, const zuvaimg::FrameRead& library,
                     const std::vector<uint8_t>& library_buffer, const std::function<void()>& before) {
    batch::Options options;
    options.job = job;
    batch::Frame frame;
    frame.input = input;
    std::vector<uint8_t> buffer;
    FrameKind kind = FrameKind::vga;
    size_t bytes = 0;
    struct stat file {};
    before();
    const std::string reason = batch::read_frame(options, frame, buffer, kind, bytes, file);
    const std::string hint = library.problem == zuvaimg::ReadProblem::unknown_size ? " (use --as)" : "";
    EXPECT_EQ(reason, library.reason.empty() ? "" : library.reason + hint);
    if (!library || !reason.empty()) return;
    EXPECT_EQ(kind, library.kind);
    ASSERT_EQ(bytes, library.size);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<long>(bytes), library_buffer.begin()));
    const std::optional<int64_t> modified =
        S_ISREG(file.st_mode) ? std::optional<int64_t>(file.st_mtim.tv_sec) : std::nullopt;
    EXPECT_EQ(modified, library.modified);
}

const Case kCases[] = {
    {307200, batch::Job::detect},  {76800, batch::Job::detect},    {125952, batch::Job::detect},
    {307201, batch::Job::detect},  {1000, batch::Job::detect},     {0, batch::Job::detect},
    {1000, batch::Job::vga},       {307201, batch::Job::vga_half}, {76800, batch::Job::library},
    {125952, batch::Job::library}, {5000000, batch::Job::detect},
};

}  // namespace

TEST(BatchFrameReading, FilesInTheLibrarysWords) {
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " as " + std::to_string(static_cast<int>(c.job)));
        const std::string path = dir.file("f.raw");
        ASSERT_TRUE(write_file(path, seeded_bytes(c.bytes, 7)));
        const timespec times[2] = {{951868798, 5}, {951868798, 5}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        std::vector<uint8_t> buffer;
        const zuvaimg::FrameRead library = zuvaimg::read_frame(path.c_str(), kind_of(c.job), buffer);
        expect_the_same(path, c.job, library, buffer, [] {});
    }
    for (const std::string& path : {dir.file("missing.raw"), dir.path()}) {
        std::vector<uint8_t> buffer;
        const zuvaimg::FrameRead library = zuvaimg::read_frame(path.c_str(), {}, buffer);
        ASSERT_FALSE(library);
        expect_the_same(path, batch::Job::detect, library, buffer, [] {});
    }
}

// Standard input as a pipe: its size is what it gives, and it has no time.
TEST(BatchFrameReading, PipesInTheLibrarysWords) {
    // The writer of a pipe read only in part gets EPIPE, not the signal.
    signal(SIGPIPE, SIG_IGN);
    const int saved_stdin = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(saved_stdin, 0);
    // A pipe with the case's bytes written into it by a thread, then closed.
    const auto piped = [](size_t count, std::thread& writer) {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        writer = std::thread([count, in = fds[1]] {
            const std::vector<uint8_t> bytes = seeded_bytes(count, 8);
            size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = write(in, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;  // the reader has gone
                done += static_cast<size_t>(n);
            }
            close(in);
        });
        return fds[0];
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " as " + std::to_string(static_cast<int>(c.job)));
        std::thread library_writer, batch_writer;
        const int library_pipe = piped(c.bytes, library_writer);
        std::vector<uint8_t> buffer;
        const zuvaimg::FrameRead library = zuvaimg::read_frame(library_pipe, kind_of(c.job), buffer);
        close(library_pipe);
        library_writer.join();
        const int batch_pipe = piped(c.bytes, batch_writer);
        expect_the_same(batch::kStandardInput, c.job, library, buffer, [&] { dup2(batch_pipe, STDIN_FILENO); });
        dup2(saved_stdin, STDIN_FILENO);
        close(batch_pipe);
        batch_writer.join();
    }
    close(saved_stdin);
}
