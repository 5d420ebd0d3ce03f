// Worker threads take frames in plan order from a shared counter; each reads,
// develops, encodes and writes its frame with buffers of its own. New pictures
// are named without a flush each, and one flush of each output folder's file
// system at the end makes them durable together.

#include "batch/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/files.h"
#include "zuvaimg/zuvaimg.h"

namespace batch {
namespace {

std::atomic<int> g_stop_signal{0};
std::atomic<int> g_wake_fd{-1};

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
    const int fd = g_wake_fd.load();
    if (fd >= 0) {
        const char byte = 's';
        [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
    }
    errno = saved;
}

// Joins pieces of a message (and spares gcc's false -Wrestrict on "text" + string).
std::string text_of(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out += p;
    return out;
}

// The escape of one byte of a name, or an empty view when it stands as it is.
std::string_view escape_of(char ch, char (&room)[4]) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) return {};
    if (c == '\n') return "\\n";
    if (c == '\t') return "\\t";
    room[0] = '\\';
    room[1] = static_cast<char>('0' + (c >> 6));
    room[2] = static_cast<char>('0' + ((c >> 3) & 7));
    room[3] = static_cast<char>('0' + (c & 7));
    return {room, sizeof room};
}

void write_text(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a reader that went away: the text is dropped
        done += static_cast<size_t>(n);
    }
}

// Builds a line in a fixed buffer and writes it, in pieces when it is long:
// the lines of failures are written without allocating, so memory running out
// cannot keep a failure from being told.
class LineWriter {
public:
    explicit LineWriter(int fd) : fd_(fd) {}
    ~LineWriter() { flush(); }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;
    LineWriter& add(std::string_view text) {
        for (const char c : text) put(c);
        return *this;
    }
    LineWriter& add_shown(std::string_view name) {
        char room[4];
        for (const char c : name) {
            const std::string_view escape = escape_of(c, room);
            if (escape.empty()) {
                put(c);
            } else {
                add(escape);
            }
        }
        return *this;
    }
    void flush() {
        write_text(fd_, {buf_, used_});
        used_ = 0;
    }

private:
    void put(char c) {
        if (used_ == sizeof buf_) flush();
        buf_[used_++] = c;
    }
    int fd_;
    size_t used_ = 0;
    char buf_[4096];
};

std::string error_text(int err) {
    char buf[256];
    return strerror_r(err, buf, sizeof buf);  // the GNU form returns the text
}

// Writes all of `bytes`; 0 or an errno value.
int write_all(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<size_t>(n);
    }
    return 0;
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

// Reads the frame with the library's rules; an empty reason when it was read.
std::string read_frame(const Options& options, const Frame& frame, std::vector<uint8_t>& buffer,
                       zuvaimg::FrameRead& got) {
    if (frame.input == kStandardInput) {
        // Standard input is a descriptor of its own, closed with the frame like any other.
        const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return text_of({"cannot read: ", error_text(errno)});
        const FileCloser closer(fd);
        got = zuvaimg::read_frame(fd, kind_asked(options.job), buffer);
    } else {
        got = zuvaimg::read_frame(frame.input.c_str(), kind_asked(options.job), buffer);
    }
    if (got.problem == zuvaimg::ReadProblem::unknown_size) return text_of({got.reason, " (use --as)"});
    return got.reason;
}

// The frame's file name without its folders, as a DNG master records it.
std::string_view file_name_of(std::string_view path) {
    if (path == kStandardInput) return "";
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

constexpr const char* kExists = "exists (use --force)";

std::string convert_one(const Options& options, const Frame& frame, std::vector<uint8_t>& buffer);

}  // namespace

std::string_view convert_frame(const Options& options, const Frame& frame, std::vector<uint8_t>& buffer,
                               std::string& scratch) {
    try {
        scratch = convert_one(options, frame, buffer);
        return scratch;
    } catch (const std::bad_alloc&) {
        // One frame that memory cannot be found for fails; the run goes on.
        buffer = {};
        scratch = {};
        return "cannot develop: out of memory";
    }
}

std::string shown(std::string_view name) {
    std::string out;
    char room[4];
    for (const char c : name) {
        const std::string_view escape = escape_of(c, room);
        if (escape.empty()) {
            out += c;
        } else {
            out += escape;
        }
    }
    return out;
}

namespace {

std::string convert_one(const Options& options, const Frame& frame, std::vector<uint8_t>& buffer) {
    if (frame.unlisted != 0) return text_of({"cannot read: ", error_text(frame.unlisted)});
    struct stat st {};
    // Spare the work when the picture could not be written anyway.
    if (!options.force && lstat(frame.output.c_str(), &st) == 0) return kExists;
    zuvaimg::FrameRead got;
    std::string reason = read_frame(options, frame, buffer, got);
    if (!reason.empty()) return reason;
    const bool library = got.kind == zuvaimg::FrameKind::library;
    if (options.dng && library) return "cannot encode: a DNG master is made of a VGA frame only";
    const std::span<const uint8_t> raw(buffer.data(), got.size);
    const auto [width, height] = zuvaimg::sides_of(got.kind);
    zuvaimg::Result developed = library ? zuvaimg::develop_library_frame(raw, options.white_balance, options.half)
                                        : zuvaimg::develop_vga(raw, width, height);
    if (!developed) return text_of({"cannot develop: ", developed.error()});
    const std::vector<uint8_t> file =
        options.dng   ? zuvaimg::encode_dng(raw, width, height, *developed, {file_name_of(frame.input), got.modified})
        : options.png ? zuvaimg::encode_png(*developed, got.modified)
                      : zuvaimg::encode_bmp(*developed);
    if (file.empty()) return "cannot encode the picture";
    if (options.to_stdout) {
        const int err = write_all(STDOUT_FILENO, file);
        return err == 0 ? "" : text_of({"cannot write standard output: ", error_text(err)});
    }
    platform::OutputOptions out;
    out.replace = options.force;
    out.defer_flush = true;
    const int err = platform::write_whole_file(frame.output, file, out);
    if (err == EEXIST && !options.force) return kExists;
    if (err != 0) return text_of({"cannot write ", shown(frame.output), ": ", error_text(err)});
    return "";
}

}  // namespace

void install_stop_handlers() {
    struct sigaction act {};
    act.sa_handler = on_stop_signal;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;
    sigaction(SIGINT, &act, nullptr);
    sigaction(SIGTERM, &act, nullptr);
}

namespace {

// State shared by the workers and the thread that reports.
struct Shared {
    const Options* options = nullptr;
    const Plan* plan = nullptr;
    int err = -1;  // where lines go
    std::atomic<size_t> next{0};
    std::atomic<size_t> converted{0};
    std::atomic<size_t> failed{0};
    std::atomic<int> running{0};
    int wake_write = -1;  // -1: the reporter looks by itself now and then
    std::mutex lock;      // one line at a time, the bar's state with them
    bool bar_drawn = false;
};

void wake(const Shared& shared) {
    if (shared.wake_write < 0) return;
    const char byte = 'w';
    [[maybe_unused]] const ssize_t n = write(shared.wake_write, &byte, 1);
}

// Writes a frame's failure line, clearing the bar first. Allocates nothing.
void report_failure(Shared& shared, const Frame& frame, std::string_view reason) {
    const std::lock_guard hold(shared.lock);
    LineWriter line(shared.err);
    if (shared.bar_drawn) line.add("\r\033[K");
    shared.bar_drawn = false;
    line.add("zuvaimg-batch: ").add_shown(frame.input).add(": ").add(reason).add("\n");
}

// A worker's body. Nothing in it throws: a frame that memory cannot be found
// for fails with its line like any other.
void work(Shared& shared) {
    std::vector<uint8_t> buffer;
    std::string scratch;
    const auto& frames = shared.plan->frames;
    while (g_stop_signal.load(std::memory_order_relaxed) == 0) {
        const size_t i = shared.next.fetch_add(1);
        if (i >= frames.size()) break;
        const std::string_view reason = convert_frame(*shared.options, frames[i], buffer, scratch);
        if (reason.empty()) {
            shared.converted.fetch_add(1);
        } else {
            report_failure(shared, frames[i], reason);
            shared.failed.fetch_add(1);
        }
    }
    if (shared.running.fetch_sub(1) == 1) wake(shared);
}

int terminal_columns(int fd) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// Starts up to `count` worker threads, as many as the system gives.
void start_workers(Shared& shared, int count, std::vector<std::thread>& threads) {
    // Signals are for the reporting thread; the workers keep them blocked.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    try {
        threads.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) threads.emplace_back(work, std::ref(shared));
    } catch (const std::exception&) {
        // The system's limit on threads or memory: go on with the threads there are.
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

Report run_plan(const Options& options, const Plan& plan, int workers, int err, bool show_progress) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Report report;
    report.counts.total = plan.frames.size();
    // What writers killed outright left in these folders goes before new files come.
    for (const std::string& folder : plan.output_folders) platform::remove_stale_temp_files(folder);
    // Wakes the reporter when a frame is done. Without it (no descriptors left)
    // the reporter still looks ten times a second.
    int pipe_fds[2] = {-1, -1};
    if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) pipe_fds[0] = pipe_fds[1] = -1;
    g_wake_fd.store(pipe_fds[1]);

    Shared shared;
    shared.options = &options;
    shared.plan = &plan;
    shared.err = err;
    shared.wake_write = pipe_fds[1];
    const int count = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(workers, 1)), plan.frames.size()));
    shared.running.store(count);
    std::vector<std::thread> threads;
    start_workers(shared, count, threads);
    shared.running.fetch_sub(count - static_cast<int>(threads.size()));
    if (threads.empty() && count > 0) {
        // Not one thread to be had: this thread is the worker, and the bar waits.
        shared.running.store(1);
        work(shared);
    }

    auto counts_now = [&] {
        Counts c = report.counts;
        c.converted = shared.converted.load();
        c.failed = shared.failed.load();
        c.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return c;
    };
    const int columns = show_progress ? terminal_columns(err) : 0;
    auto last_draw = Clock::now() - std::chrono::seconds(1);
    while (shared.running.load() > 0) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        poll(&p, pipe_fds[0] >= 0 ? 1 : 0, 100);
        char sink[64];
        while (pipe_fds[0] >= 0 && read(pipe_fds[0], sink, sizeof sink) > 0) {
        }
        if (show_progress && Clock::now() - last_draw >= std::chrono::milliseconds(100)) {
            try {
                const std::string bar = text_of({"\r", progress_line(counts_now(), columns), "\033[K"});
                const std::lock_guard hold(shared.lock);
                write_text(err, bar);
                shared.bar_drawn = true;
            } catch (const std::bad_alloc&) {
                // No memory for the bar: the run goes on without it for now.
            }
            last_draw = Clock::now();
        }
    }
    for (std::thread& t : threads) t.join();
    g_wake_fd.store(-1);
    if (pipe_fds[0] >= 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
    }
    if (shared.bar_drawn) write_text(err, "\r\033[K");

    report.counts = counts_now();
    report.stopped_by = g_stop_signal.load();
    if (report.counts.converted > 0) {
        for (const std::string& folder : plan.output_folders) {
            const int e = platform::flush_file_system(folder);
            if (e != 0) {
                char text[256];
                LineWriter(err)
                    .add("zuvaimg-batch: cannot flush ")
                    .add_shown(folder)
                    .add(": ")
                    .add(strerror_r(e, text, sizeof text))
                    .add("\n");
                report.flush_failed = true;
            }
        }
    }
    report.counts.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return report;
}

}  // namespace batch
