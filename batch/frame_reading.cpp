// Reads frames without blocking on a FIFO that has no writer, and settles the
// kind of each from its size, by the library's kinds.

#include "batch/frame_reading.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "batch/failure_lines.h"
#include "batch/runner.h"
#include "batch/stop_signals.h"

namespace batch {
namespace {

// The kind --as asks for; nullopt lets the size tell.
std::optional<zuvaimg::FrameKind> kind_asked(Job job) {
    switch (job) {
        case Job::vga: return zuvaimg::FrameKind::vga;
        case Job::vga_half: return zuvaimg::FrameKind::vga_half;
        case Job::library: return zuvaimg::FrameKind::library;
        case Job::detect: break;
    }
    return std::nullopt;
}

// The bytes of the largest kind of frame.
size_t largest_frame_bytes() {
    size_t most = 0;
    for (const zuvaimg::FrameKind kind : zuvaimg::kFrameKinds) most = std::max(most, zuvaimg::bytes_of(kind));
    return most;
}

// Waits until `fd` can be read or the run is asked to stop; false on a stop.
bool wait_readable(int fd, int stop) {
    for (;;) {
        pollfd wait[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        const int n = poll(wait, stop >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return true;  // the read that follows says what is wrong
        if (stop >= 0 && (wait[1].revents & POLLIN) != 0) return false;
        if (wait[0].revents != 0) return true;
    }
}

// Reads up to `want` bytes; returns the count, or -1 with errno set. A stream
// with O_NONBLOCK (a FIFO opened here) is waited on with poll when a read
// finds nothing yet, so one that never had a writer still reads as empty at
// once; with `stop` (standard input), the wait before each read also ends when
// the run is asked to stop (`stopped`).
ssize_t read_up_to(int fd, uint8_t* out, size_t want, bool stream, int stop, bool& stopped) {
    size_t got = 0;
    const int flags = stream ? fcntl(fd, F_GETFL) : 0;
    const bool waits_first = stream && flags >= 0 && (flags & O_NONBLOCK) == 0 && stop >= 0;
    while (got < want) {
        if (waits_first && !wait_readable(fd, stop)) {
            stopped = true;
            return -1;
        }
        const ssize_t n = read(fd, out + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && stream) {
            if (!wait_readable(fd, stop)) {
                stopped = true;
                return -1;
            }
            continue;
        }
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

class FileCloser {
public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser() {
        if (fd_ >= 0) close(fd_);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    int fd_;
};

}  // namespace

Job job_for_size(uint64_t bytes) {
    const std::optional<zuvaimg::FrameKind> kind = zuvaimg::kind_of_size(bytes);
    if (!kind) return Job::detect;
    switch (*kind) {
        case zuvaimg::FrameKind::vga: return Job::vga;
        case zuvaimg::FrameKind::vga_half: return Job::vga_half;
        case zuvaimg::FrameKind::library: return Job::library;
    }
    return Job::detect;
}

// Reads the frame and settles its kind; returns "" or the failure's reason.
// The words are zuvaimg::read_frame's; it is not called because a worker must
// also wait on the stop pipe while standard input is silent, and say what a
// closed standard input is.
std::string read_frame(const Options& options, const Frame& frame, std::vector<uint8_t>& buffer,
                       zuvaimg::FrameKind& kind, size_t& bytes, struct stat& file) {
    // Without blocking, so a FIFO with no writer cannot hang the run. Standard
    // input is a descriptor of its own, closed with the frame like any other.
    const int fd = frame.input == kStandardInput ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                                 : open(frame.input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return text_of({"cannot read: ", error_text(errno)});
    const FileCloser closer(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0) return text_of({"cannot read: ", error_text(errno)});
    // A standard input closed at the start is held by a placeholder (a folder
    // opened for its path alone): say what it is, not what holds it.
    if (frame.input == kStandardInput && (S_ISDIR(st.st_mode) || (fcntl(fd, F_GETFL) & O_PATH) != 0)) {
        return "cannot read: standard input is closed";
    }
    if (S_ISDIR(st.st_mode)) return text_of({"cannot read: ", error_text(EISDIR)});
    file = st;
    const int flags = fcntl(fd, F_GETFL);
    // A FIFO opened here keeps O_NONBLOCK (its description is ours alone) and
    // is waited on with poll; standard input's, shared with others, is made
    // blocking as it always was.
    if (flags >= 0 && (frame.input == kStandardInput || S_ISREG(st.st_mode))) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::optional<zuvaimg::FrameKind> settled = kind_asked(options.job);
    const size_t largest = largest_frame_bytes();
    size_t want = settled ? zuvaimg::bytes_of(*settled) : largest + 1;  // a stream: its size is what it delivers
    if (!settled && S_ISREG(st.st_mode)) {
        settled = zuvaimg::kind_of_size(static_cast<uint64_t>(st.st_size));
        if (!settled) return text_of({"unknown frame size ", std::to_string(st.st_size), " bytes (use --as)"});
        want = zuvaimg::bytes_of(*settled);
    }
    if (buffer.size() < want) buffer.resize(want);
    bool stopped = false;
    // Standard input may be a pipe that never sends: a stop ends the wait for
    // it. A named FIFO's frame is under way like any other and is finished.
    const int stop = frame.input == kStandardInput && !S_ISREG(st.st_mode) ? stopped_fd() : -1;
    const ssize_t got = read_up_to(fd, buffer.data(), want, !S_ISREG(st.st_mode), stop, stopped);
    if (stopped) return std::string(kStoppedFrame);
    if (got < 0) return text_of({"cannot read: ", error_text(errno)});
    bytes = static_cast<size_t>(got);
    if (!settled) {
        // A stream that gives more than the largest frame may never end: say so, not how much was read.
        if (bytes > largest) return text_of({"unknown frame size over ", std::to_string(largest), " bytes (use --as)"});
        settled = zuvaimg::kind_of_size(bytes);
        if (!settled) return text_of({"unknown frame size ", std::to_string(bytes), " bytes (use --as)"});
    }
    if (bytes < zuvaimg::bytes_of(*settled)) {
        return text_of({"too short: ", std::to_string(bytes), " bytes, a ", zuvaimg::name_of(*settled), " frame has ",
                        std::to_string(zuvaimg::bytes_of(*settled))});
    }
    kind = *settled;
    bytes = zuvaimg::bytes_of(kind);
    return "";
}

}  // namespace batch
