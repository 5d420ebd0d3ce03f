// zuvaimg-batch stopped at a spread of moments with SIGKILL, SIGTERM and
// SIGINT. Every picture is then absent, the old file or the complete new one,
// nothing else is in the folder, and after SIGINT the count it prints is the
// count of new pictures, with exit status 130.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch_support.h"
#include "test_support.h"

using batch_support::kBatch;
using testing_support::read_file;
using testing_support::seeded_bytes;
using testing_support::TempDir;
using testing_support::unnamed_files_work;
using testing_support::write_file;

namespace {

constexpr int kFrames = 30;

std::string frame_name(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "f%02d", i);
    return buf;
}

// Reads "zuvaimg-batch: interrupted: K of N frames converted"; -1 if absent.
int interrupted_count(const std::string& err, int frames = kFrames) {
    const auto at = err.rfind("zuvaimg-batch: interrupted: ");
    if (at == std::string::npos) return -1;
    int done = -1, total = -1;
    if (std::sscanf(err.c_str() + at, "zuvaimg-batch: interrupted: %d of %d frames converted", &done, &total) != 2 ||
        total != frames) {
        return -1;
    }
    return done;
}

}  // namespace

TEST(BatchInterrupted, EveryPictureIsAbsentOldOrCompleteAndNothingElseIsLeft) {
    if (!unnamed_files_work()) GTEST_SKIP() << "no unnamed files on this file system";
    TempDir in, ref, scratch;
    for (int i = 0; i < kFrames; ++i) {
        // Mostly small frames, so a run is short; a few full ones among them.
        const size_t bytes = i % 10 == 0 ? 640 * 480 : 320 * 240;
        ASSERT_TRUE(write_file(in.file(frame_name(i) + ".raw"), seeded_bytes(bytes, 100 + static_cast<uint32_t>(i))));
    }
    ASSERT_EQ(batch_support::run(kBatch, {"-o", ref.path(), in.path()}, scratch.path()).status, 0);
    std::vector<std::vector<uint8_t>> reference;
    for (int i = 0; i < kFrames; ++i) reference.push_back(read_file(ref.file(frame_name(i) + ".bmp")));
    const std::vector<uint8_t> old(100, 0x6B);

    int stopped = 0;
    for (int sig : {SIGKILL, SIGTERM, SIGINT}) {
        for (long delay_us = 0; delay_us <= 120000; delay_us += 8000) {
            SCOPED_TRACE(testing::Message() << "signal " << sig << " after " << delay_us << " us");
            TempDir out;
            for (int i = 0; i < kFrames; i += 3) ASSERT_TRUE(write_file(out.file(frame_name(i) + ".bmp"), old));
            const std::string err_path = scratch.file("stderr.txt");
            const pid_t pid =
                batch_support::start(kBatch, {"--force", "-j", "2", "-o", out.path(), in.path()}, err_path);
            ASSERT_GT(pid, 0);
            batch_support::pause_microseconds(delay_us);
            kill(pid, sig);
            const int status = batch_support::finish(pid);
            const std::string err = batch_support::read_text(err_path);

            int fresh = 0;
            auto names = out.entries();
            std::sort(names.begin(), names.end());
            for (const std::string& n : names) {
                const auto bytes = read_file(out.file(n));
                int i = -1;
                if (n.size() == 7 && n.compare(3, 4, ".bmp") == 0) i = std::stoi(n.substr(1, 2));
                if (i >= 0 && i < kFrames && bytes == reference[static_cast<size_t>(i)]) {
                    ++fresh;
                } else if (i >= 0 && i < kFrames && i % 3 == 0 && bytes == old) {
                    // not replaced
                } else if (sig == SIGKILL && n.rfind(".zuvaimg-", 0) == 0 &&
                           std::find(reference.begin(), reference.end(), bytes) != reference.end()) {
                    // Killed between naming a replacement and moving it over the
                    // old picture: the one moment no handler can cover.
                } else {
                    ADD_FAILURE() << "unexpected " << n << " (" << bytes.size() << " bytes)";
                }
            }
            if (status == 0) {
                EXPECT_EQ(fresh, kFrames);  // it finished before the signal
                continue;
            }
            ++stopped;
            EXPECT_EQ(status, 128 + sig) << err;  // SIGINT: 130
            if (sig == SIGINT) {
                // Ctrl-C: the frames it counts are exactly the new pictures (none
                // when it came before the program could catch it).
                const int counted = interrupted_count(err);
                EXPECT_EQ(counted < 0 ? 0 : counted, fresh) << err;
            }
        }
    }
    EXPECT_GT(stopped, 0);  // the spread did reach into the runs
}

namespace {

// Whether the process has opened `path` (as the frame it works on).
bool has_open(pid_t pid, const std::string& path) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : TempDir::entries_of(folder)) {
        char target[4096];
        const ssize_t n = readlink((folder + "/" + fd).c_str(), target, sizeof target);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) return true;
    }
    return false;
}

// Whether a signal sent to the process still waits to be taken.
bool signal_pending(pid_t pid) {
    const std::string status = batch_support::read_text("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("ShdPnd:");
    return at == std::string::npos || status.compare(at + 7, 17, "\t0000000000000000") != 0;
}

// Waits, within a bound, for `ready`; false if it never came.
template <typename Ready>
bool wait_for(const Ready& ready) {
    for (int i = 0; i < 20000; ++i) {
        if (ready()) return true;
        batch_support::pause_microseconds(500);
    }
    return false;
}

}  // namespace

// One worker, and a frame that arrives through a FIFO only when the test sends
// it: the signal lands while that frame is under way, never before or after.
// The run then finishes that frame and starts no other (exit 130 after SIGINT,
// the count printed); a second signal ends it at once, without that frame.
TEST(BatchInterrupted, StartsNoFrameAfterTheSignalAndFinishesTheOneUnderWay) {
    if (testing_support::kUnderEmulator)
        GTEST_SKIP() << "the emulator takes a signal off the queue before the program has it";
    if (!unnamed_files_work()) GTEST_SKIP() << "no unnamed files on this file system";
    constexpr int kCount = 10, kGate = 5;
    TempDir in, ref, scratch;
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < kCount; ++i) {
        frames.push_back(seeded_bytes(320 * 240, 200 + static_cast<uint32_t>(i)));
        ASSERT_TRUE(write_file(ref.file(frame_name(i) + ".raw"), frames.back()));
    }
    ASSERT_EQ(batch_support::run(kBatch, {ref.path()}, scratch.path()).status, 0);

    struct Case {
        int signal;
        bool twice;
        int status;     // 128 + signal when it ended by the signal
        int converted;  // the frames before the gate, and the gate's own unless ended at once
    };
    const Case cases[] = {{SIGINT, false, 130, kGate + 1},
                          {SIGTERM, false, 128 + SIGTERM, kGate + 1},
                          {SIGINT, true, 128 + SIGINT, kGate}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal << (c.twice ? " twice" : " once"));
        TempDir out;
        std::vector<std::string> args = {"-j", "1", "-o", out.path()};
        for (int i = 0; i < kCount; ++i) {
            const std::string name = in.file(frame_name(i) + ".raw");
            if (i == kGate) {
                unlink(name.c_str());
                ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
            } else {
                ASSERT_TRUE(write_file(name, frames[static_cast<size_t>(i)]));
            }
            args.push_back(name);
        }
        const std::string gate_name = in.file(frame_name(kGate) + ".raw");
        const int gate = open(gate_name.c_str(), O_RDWR | O_CLOEXEC);  // a writer, so its reader waits
        ASSERT_GE(gate, 0);
        const std::string err_path = scratch.file("stderr.txt");
        const pid_t pid = batch_support::start(kBatch, args, err_path);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(wait_for([&] { return has_open(pid, gate_name); }));
        kill(pid, c.signal);
        EXPECT_TRUE(wait_for([&] { return !signal_pending(pid); }));
        if (c.twice) {
            kill(pid, c.signal);
        } else {
            const auto& bytes = frames[kGate];
            EXPECT_EQ(write(gate, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
        close(gate);
        EXPECT_EQ(batch_support::finish(pid), c.status);
        const std::string err = batch_support::read_text(err_path);
        EXPECT_EQ(interrupted_count(err, kCount), c.twice ? -1 : c.converted) << err;
        if (!c.twice) {
            // Its last line says how to pick the run up again.
            const std::string hint = "; run the same command with --skip-existing to resume\n";
            EXPECT_TRUE(err.size() >= hint.size() && err.compare(err.size() - hint.size(), hint.size(), hint) == 0)
                << err;
        }

        std::vector<std::string> expected;
        for (int i = 0; i < c.converted; ++i) expected.push_back(frame_name(i) + ".bmp");
        auto names = out.entries();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected);
        for (const std::string& n : names) EXPECT_EQ(read_file(out.file(n)), read_file(ref.file(n))) << n;
    }
}

namespace {

// Whether the process has a handler for the signal yet (its SigCgt mask).
bool catches(pid_t pid, int sig) {
    const std::string status = batch_support::read_text("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return ((mask >> (sig - 1)) & 1) != 0;
}

}  // namespace

// '-' on a pipe that sends a little and then nothing (and is not closed): the first SIGINT
// ends the run with the interrupted line and status 130, with no failure line.
TEST(BatchInterrupted, FirstSigintEndsTheWaitOnASilentPipe) {
    for (const char* as : {"", "vga-half"}) {
        SCOPED_TRACE(as);
        TempDir scratch;
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        std::vector<std::string> args = {kBatch, "--stdout", "-"};
        if (*as != 0) args.insert(args.begin() + 1, {"--as", as});
        const std::string err_path = scratch.file("err.txt");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int out = open("/dev/null", O_WRONLY);
            if (err < 0 || out < 0 || dup2(p[0], 0) != 0 || dup2(out, 1) != 1 || dup2(err, 2) != 2) _exit(126);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 5000 && !catches(pid, SIGINT); ++i) batch_support::pause_microseconds(1000);
        ASSERT_TRUE(catches(pid, SIGINT));
        // A few bytes, then silence: once the run has taken them it is waiting for more.
        const std::vector<uint8_t> some(100, 7);
        ASSERT_EQ(write(p[1], some.data(), some.size()), 100);
        int pending = 1;
        for (int i = 0; i < 5000 && ioctl(p[0], FIONREAD, &pending) == 0 && pending > 0; ++i) {
            batch_support::pause_microseconds(1000);
        }
        ASSERT_EQ(pending, 0);
        batch_support::pause_microseconds(20000);  // into its next wait
        kill(pid, SIGINT);
        // Ten seconds at most for it to end; then the pipe is closed, which ends any reader.
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < 1000 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i) {
            batch_support::pause_microseconds(10000);
        }
        close(p[1]);
        close(p[0]);
        if (done == 0) waitpid(pid, &status, 0);
        EXPECT_NE(done, 0) << "the run went on waiting after SIGINT";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
        EXPECT_EQ(batch_support::read_text(err_path), "zuvaimg-batch: interrupted: 0 of 1 frames converted\n");
    }
}
