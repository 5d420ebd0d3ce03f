// The handlers of SIGINT and SIGTERM: the first asks the run to stop, the
// second ends the process once the named temporary files are removed.

#include "batch/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "batch/runner.h"
#include "platform/files.h"

namespace batch {
namespace {

std::atomic<int> g_stop_signal{0};
std::atomic<int> g_wake_fd{-1};
// Made readable, for good, by the first stop: a worker waiting on a stream
// polls it, so a frame that never comes does not hold the run.
int g_stopped[2] = {-1, -1};

void on_stop_signal(int sig) {
    const int saved = errno;  // the interrupted code may be about to read it
    int expected = 0;
    if (!g_stop_signal.compare_exchange_strong(expected, sig)) {
        // Asked twice: end now, leaving nothing behind.
        platform::remove_pending_temp_files();
        signal(sig, SIG_DFL);
        raise(sig);
        errno = saved;
        return;
    }
    const char byte = 's';
    if (g_stopped[1] >= 0) {
        [[maybe_unused]] const ssize_t n = write(g_stopped[1], &byte, 1);
    }
    const int fd = g_wake_fd.load();
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

int stop_signal() { return g_stop_signal.load(std::memory_order_relaxed); }
void set_stop_wake_fd(int fd) { g_wake_fd.store(fd); }
int stopped_fd() { return g_stopped[0]; }

void install_stop_handlers() {
    // Before the handlers, so that a signal finds the pipe there.
    if (g_stopped[0] < 0 && pipe2(g_stopped, O_CLOEXEC | O_NONBLOCK) != 0) g_stopped[0] = g_stopped[1] = -1;
    struct sigaction act {};
    act.sa_handler = on_stop_signal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;
    sigaction(SIGINT, &act, nullptr);
    sigaction(SIGTERM, &act, nullptr);
}

}  // namespace batch
