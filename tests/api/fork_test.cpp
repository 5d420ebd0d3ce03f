// A process forked while other threads are inside the library develops in the
// child as in any fresh process: no lock of the library is left held there.
// Each round forks while four threads develop both jobs; a child that does not
// finish within a generous deadline (its work takes milliseconds) counts as hung and is killed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "zuvaimg/zuvaimg.h"

// AddressSanitizer's allocator (as of clang 14) keeps its own locks across
// fork, so its children hang in their first allocation whatever the library does.
// ThreadSanitizer's runtime does not support a fork while other threads run
// either: about one child in sixteen hangs in it, on library code that gives
// the plain build no hang in any round. The plain build runs the test.
#ifdef __has_feature
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZUVA_ALLOCATOR_NOT_FORK_SAFE 1
#endif
#endif

namespace {

// The child's exit status, or -1 when it had not ended by the deadline (it is
// killed then).
int wait_bounded(pid_t pid, int seconds) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (got < 0 || now.tv_sec - start.tv_sec >= seconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        const timespec pause{0, 2'000'000};
        nanosleep(&pause, nullptr);
    }
}

// Develops a frame of each job; 0 when both give a picture of the right size.
int develop_both(const std::vector<uint8_t>& mosaic, const std::vector<uint8_t>& library_frame) {
    const zuvaimg::Result vga = zuvaimg::develop_vga(mosaic, 96, 64);
    const zuvaimg::Result library = zuvaimg::develop_library_frame(library_frame, 1, true);
    if (!vga || vga->width != 96 || !library) return 1;
    return 0;
}

}  // namespace

TEST(PublicApiFork, ChildOfAForkDuringDevelopmentDevelops) {
#ifdef ZUVA_ALLOCATOR_NOT_FORK_SAFE
    GTEST_SKIP() << "the sanitizer's runtime hangs a child forked while other threads run";
#endif
    const std::vector<uint8_t> mosaic = testing_support::seeded_bytes(96 * 64, 3);
    const std::vector<uint8_t> library_frame = testing_support::seeded_bytes(125952, 4);
    std::atomic<bool> stop{false};
    std::atomic<int> developed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                if (develop_both(mosaic, library_frame) == 0) developed.fetch_add(1);
            }
        });
    }
    // The first rounds come before any table is built: some fork while one is.
    int hung = 0, failed = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) _exit(develop_both(mosaic, library_frame));
        const int status = wait_bounded(pid, 30);
        if (status == -1) ++hung;
        if (status > 0) ++failed;
        if (status != 0) break;  // one hang is enough; do not wait out the others
    }
    stop = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_GT(developed.load(), 0);
}
