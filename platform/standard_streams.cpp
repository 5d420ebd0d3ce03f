// The standard streams held open from the start, and the write signals
// turned into failed writes.

#include "platform/standard_streams.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool fill_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open, so the lowest free number is this one.
        // Left open across exec, as a standard stream is.
        int got = open("/", O_PATH | O_DIRECTORY);     // NOLINT(android-cloexec-open)
        if (got < 0) got = open("/dev/null", O_RDWR);  // NOLINT(android-cloexec-open)
        if (got != fd) {
            if (got >= 0) close(got);
            return false;
        }
    }
    return true;
}

void ignore_write_signals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform
