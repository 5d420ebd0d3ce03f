// read_frame: a frame from a path or a descriptor, with zuvaimg-batch's rules:
// a regular file's size names its kind before it is read, a stream is read up
// to one byte past the largest frame, and the words of every failure.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zuvaimg/zuvaimg.h"

namespace zuvaimg {
namespace {

constexpr std::size_t kLargestFrame = std::size_t{640} * 480;

std::string error_text(int err) {
    char buf[256];
    return strerror_r(err, buf, sizeof buf);  // the GNU form returns the text
}

FrameRead failure(ReadProblem problem, std::string reason) {
    FrameRead out;
    out.problem = problem;
    out.reason = std::move(reason);
    return out;
}

FrameRead cannot_read(int err) {
    FrameRead out = failure(ReadProblem::cannot_read, "cannot read: " + error_text(err));
    out.error_number = err;
    return out;
}

FrameRead unknown_size(std::string_view how_many) {
    return failure(ReadProblem::unknown_size, "unknown frame size " + std::string(how_many) + " bytes");
}

// Reads up to `want` bytes; returns the count, or -1 with errno set.
ssize_t read_up_to(int fd, std::uint8_t* out, std::size_t want) {
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = read(fd, out + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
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

std::size_t stream_bytes_to_read(std::optional<FrameKind> as) {
    return as ? bytes_of(*as) : kLargestFrame + 1;  // a stream: its size is what it delivers
}

FrameRead frame_of_stream(std::size_t delivered, std::optional<FrameKind> as) {
    std::optional<FrameKind> kind = as;
    if (!kind) {
        // A stream that gives more than the largest frame may never end: say so, not how much was read.
        if (delivered > kLargestFrame) return unknown_size("over " + std::to_string(kLargestFrame));
        kind = kind_of_size(delivered);
        if (!kind) return unknown_size(std::to_string(delivered));
    }
    if (delivered < bytes_of(*kind)) {
        return failure(ReadProblem::too_short, "too short: " + std::to_string(delivered) + " bytes, a " +
                                                   std::string(name_of(*kind)) + " frame has " +
                                                   std::to_string(bytes_of(*kind)));
    }
    FrameRead out;
    out.kind = *kind;
    out.size = bytes_of(*kind);
    return out;
}

FrameRead read_frame(int fd, std::optional<FrameKind> as, std::vector<std::uint8_t>& buffer) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return cannot_read(errno);
    if (S_ISDIR(st.st_mode)) return cannot_read(EISDIR);
    // Opened without blocking so a FIFO with no writer cannot hang; reads block.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::optional<FrameKind> kind = as;
    std::size_t want = stream_bytes_to_read(kind);
    if (!kind && S_ISREG(st.st_mode)) {
        kind = kind_of_size(static_cast<std::uint64_t>(st.st_size));
        if (!kind) return unknown_size(std::to_string(st.st_size));
        want = bytes_of(*kind);
    }
    if (buffer.size() < want) buffer.resize(want);
    const ssize_t got = read_up_to(fd, buffer.data(), want);
    if (got < 0) return cannot_read(errno);
    FrameRead out = frame_of_stream(static_cast<std::size_t>(got), kind);
    if (out && S_ISREG(st.st_mode)) {
        out.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        out.modified_nanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
    }
    return out;
}

FrameRead read_frame(const char* path, std::optional<FrameKind> as, std::vector<std::uint8_t>& buffer) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return cannot_read(errno);
    const FileCloser closer(fd);
    return read_frame(fd, as, buffer);
}

}  // namespace zuvaimg
