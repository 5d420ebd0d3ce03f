// zuvaimg-batch's closing flush, which makes the new pictures durable together:
// a flush that fails is named with its folder and fails the run, however few
// frames were converted; a run that converted nothing flushes nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "batch/runner.h"
#include "batch_support.h"
#include "platform/files.h"
#include "test_support.h"

using testing_support::seeded_bytes;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

constexpr size_t kHalf = 76800;

// Makes the file system's flush fail while it lives (set before the workers start).
class FailingFlush {
public:
    explicit FailingFlush(bool fail) { platform::fail_file_step(platform::FileStep::syncfs, fail ? EIO : 0); }
    ~FailingFlush() { platform::fail_file_step(platform::FileStep::syncfs, 0); }
    FailingFlush(const FailingFlush&) = delete;
    FailingFlush& operator=(const FailingFlush&) = delete;
};

}  // namespace

TEST(BatchFlush, FailingFlushIsNamedAndFailsTheRun) {
    struct Case {
        const char* name;
        int good, bad;  // frames that convert, frames that fail
        bool flush_fails;
    };
    const Case cases[] = {
        {"one frame", 1, 0, true},
        {"three frames and a failure", 3, 1, true},
        {"nothing converted", 0, 1, true},
        {"flush that works", 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir in, out;
        batch::Plan plan;
        for (int i = 0; i < c.good + c.bad; ++i) {
            const std::string name = std::string("f").append(std::to_string(i));
            const size_t bytes = i < c.good ? kHalf : 10;
            ASSERT_TRUE(write_file(in.file(name + ".raw"), seeded_bytes(bytes, static_cast<uint32_t>(i + 1))));
            plan.frames.push_back({in.file(name + ".raw"), out.file(name + ".bmp")});
        }
        plan.output_folders = {out.path()};
        const std::string err_path = in.file("stderr.txt");
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(err, 0);
        batch::Report report;
        {
            const FailingFlush seam(c.flush_fails);
            report = batch::run_plan(batch::Options{}, plan, 2, err, false);
        }
        close(err);
        const std::string text = batch_support::read_text(err_path);
        EXPECT_EQ(report.counts.converted, static_cast<size_t>(c.good));
        // With the flush made to fail, its line shows whether it was made.
        const bool failed = c.good > 0 && c.flush_fails;
        EXPECT_EQ(report.flush_failed, failed);
        const std::string line = "zuvaimg-batch: cannot flush " + out.path() + ": Input/output error\n";
        EXPECT_EQ(text.find(line) != std::string::npos, failed) << text;
        EXPECT_EQ(TempDir::entries_of(out.path()).size(), static_cast<size_t>(c.good));
    }
}

// The program itself: an output folder it may write into but not open, so the
// flush of its file system cannot start. The one picture stands, the run
// fails. Made as an unprivileged user, for whom the folder's mode counts.
TEST(BatchFlush, ProgramFailsWhenTheFolderCannotBeFlushed) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    ASSERT_TRUE(write_file(dir.file("a.raw"), seeded_bytes(kHalf, 7)));
    ASSERT_EQ(chmod(dir.file("a.raw").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.file("out").c_str(), 0333), 0);  // written and entered, not opened
    const std::string err_path = dir.file("stderr.txt");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(77);
        // Under a folder the unprivileged user cannot enter (a build in /root), the
        // program or the test's folder is out of its reach: nothing to test there.
        if (access(batch_support::kBatch.c_str(), X_OK) != 0) _exit(77);
        const int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || dup2(fd, 2) < 0) _exit(77);
        execl(batch_support::kBatch.c_str(), batch_support::kBatch.c_str(), "-o", dir.file("out").c_str(),
              dir.file("a.raw").c_str(), nullptr);
        _exit(79);
    }
    const int status = batch_support::finish(pid);
    chmod(dir.file("out").c_str(), 0755);
    if (status == 77) GTEST_SKIP() << "cannot run as an unprivileged user here, or it cannot reach the program";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(batch_support::read_text(err_path),
              "zuvaimg-batch: cannot flush " + dir.file("out") + ": Permission denied\n");
    EXPECT_EQ(TempDir::entries_of(dir.file("out")), std::vector<std::string>{"a.bmp"});
}

namespace {

// Puts a file at the picture's name just before the writer names its own.
std::string g_appearing;
void picture_appears(platform::FileStep step) {
    if ((step != platform::FileStep::link && step != platform::FileStep::rename) || g_appearing.empty()) return;
    testing_support::write_file(g_appearing, {1, 2});
    g_appearing.clear();
}

}  // namespace

// With --skip-existing, a picture that appears after the plan was made, on
// either path of the writer, is skipped and counted, not a failure; without
// it the frame fails as "exists".
TEST(BatchFlush, PictureAppearingMidRunIsSkippedWithSkipExisting) {
    for (const bool named : {false, true}) {
        for (const bool skip : {true, false}) {
            SCOPED_TRACE(testing::Message() << (named ? "named" : "unnamed") << (skip ? " -n" : ""));
            TempDir in, out;
            ASSERT_TRUE(write_file(in.file("f.raw"), seeded_bytes(kHalf, 3)));
            batch::Plan plan;
            plan.frames.push_back({in.file("f.raw"), out.file("f.bmp")});
            plan.output_folders = {out.path()};
            batch::Options options;
            options.skip_existing = skip;
            const std::string err_path = in.file("stderr.txt");
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(err, 0);
            platform::refuse_unnamed_files(named);
            g_appearing = out.file("f.bmp");
            platform::watch_file_steps(picture_appears);
            const batch::Report report = batch::run_plan(options, plan, 1, err, false);
            platform::watch_file_steps(nullptr);
            platform::refuse_unnamed_files(false);
            close(err);
            EXPECT_TRUE(g_appearing.empty());
            EXPECT_EQ(report.counts.skipped, skip ? 1u : 0u);
            EXPECT_EQ(report.counts.failed, skip ? 0u : 1u);
            const std::string text = batch_support::read_text(err_path);
            EXPECT_EQ(text, skip ? "" : "zuvaimg-batch: " + in.file("f.raw") + ": exists (use --force)\n");
            EXPECT_EQ(testing_support::read_file(out.file("f.bmp")), (std::vector<uint8_t>{1, 2}));
            EXPECT_EQ(TempDir::entries_of(out.path()), std::vector<std::string>{"f.bmp"});
        }
    }
}
