// The zuvaimg command killed at a spread of moments in its run, with each of
// SIGKILL, SIGTERM and SIGINT: the output is then absent, the old file or the
// complete new one, and nothing else is left in the folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

using testing_support::read_file;
using testing_support::spawn_quietly;
using testing_support::TempDir;
using testing_support::unnamed_files_work;
using testing_support::write_file;

namespace {

void pause_microseconds(long us) {
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace

TEST(Interrupted, KilledZuvaimgLeavesOldOrNewOutputOnly) {
    if (!unnamed_files_work()) GTEST_SKIP() << "no unnamed files on this file system";
    const std::string exe = ZUVA_BIN_DIR "/zuvaimg";
    TempDir ref;
    const auto frame = testing_support::seeded_bytes(640 * 480, 77);
    ASSERT_TRUE(write_file(ref.file("in.raw"), frame));
    const pid_t first = spawn_quietly({exe, ref.file("out.bmp"), ref.file("in.raw"), "0", "0", "0", "1"});
    ASSERT_GT(first, 0);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    const auto converted = read_file(ref.file("out.bmp"));
    ASSERT_FALSE(converted.empty());

    const std::vector<uint8_t> old(1000, 0x33);
    int ended_by_signal = 0;
    for (int sig : {SIGKILL, SIGTERM, SIGINT}) {
        for (long delay_us = 0; delay_us <= 45000; delay_us += 3000) {
            for (bool existing : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "signal " << sig << " after " << delay_us << " us, existing " << existing);
                TempDir dir;
                ASSERT_TRUE(write_file(dir.file("in.raw"), frame));
                if (existing) {
                    ASSERT_TRUE(write_file(dir.file("out.bmp"), old));
                }
                const pid_t pid = spawn_quietly({exe, dir.file("out.bmp"), dir.file("in.raw"), "0", "0", "0", "1"});
                ASSERT_GT(pid, 0);
                pause_microseconds(delay_us);
                kill(pid, sig);
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
                if (WIFSIGNALED(status)) ++ended_by_signal;
                auto names = dir.entries();
                std::sort(names.begin(), names.end());
                std::vector<std::string> others;
                for (const std::string& n : names) {
                    if (n != "in.raw" && n != "out.bmp") others.push_back(n);
                }
                if (sig == SIGKILL && existing && others.size() == 1) {
                    // Killed between naming the replacement and moving it over the
                    // old file: the one moment no handler can cover.
                    EXPECT_EQ(read_file(dir.file(others[0])), converted);
                    others.clear();
                }
                EXPECT_TRUE(others.empty()) << testing::PrintToString(others);
                if (testing_support::file_exists(dir.file("out.bmp"))) {
                    const auto now = read_file(dir.file("out.bmp"));
                    EXPECT_TRUE(now == converted || (existing && now == old));
                } else {
                    EXPECT_FALSE(existing);
                }
            }
        }
    }
    EXPECT_GT(ended_by_signal, 0);  // the spread did reach into the runs
}
