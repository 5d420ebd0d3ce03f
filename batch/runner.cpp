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
#include <span>
#include <string_view>
#include <system_error>
#include <thread>

#include "batch/png_file.h"
#include "platform/files.h"
#include "zuvaimg/zuvaimg.h"

namespace batch {
namespace {

std::atomic<int> g_stop_signal{0};
std::atomic<int> g_wake_fd{-1};

void on_stop_signal(int sig) {
    int expected = 0;
    if (!g_stop_signal.compare_exchange_strong(expected, sig)) {
        // Asked twice: end now, leaving nothing behind.
        platform::remove_pending_temp_files();
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    const int fd = g_wake_fd.load();
    if (fd >= 0) {
        const int saved = errno;  // the interrupted code may be about to read it
        const char byte = 's';
        [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
        errno = saved;
    }
}

// Joins pieces of a message (and spares gcc's false -Wrestrict on "text" + string).
std::string text_of(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out += p;
    return out;
}

// A path as a failure line shows it: control characters written as escapes, so
// that a name cannot break the line in two or send commands to the terminal.
std::string shown(std::string_view path) {
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7f) {
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            const char digits[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                                   static_cast<char>('0' + (c & 7))};
            out.append(digits, sizeof digits);
        }
    }
    return out;
}

std::string error_text(int err) {
    char buf[256];
    return strerror_r(err, buf, sizeof buf);  // the GNU form returns the text
}

const char* job_name(Job job) {
    switch (job) {
        case Job::vga: return "vga";
        case Job::vga_half: return "vga-half";
        case Job::library: return "library";
        case Job::detect: break;
    }
    return "?";
}

size_t job_bytes(Job job) {
    switch (job) {
        case Job::vga: return kVgaFrameBytes;
        case Job::vga_half: return kVgaHalfFrameBytes;
        case Job::library: return kLibraryFrameBytes;
        case Job::detect: break;
    }
    return 0;
}

// Reads up to `want` bytes; returns the count, or -1 with errno set.
ssize_t read_up_to(int fd, uint8_t* out, size_t want) {
    size_t got = 0;
    while (got < want) {
        const ssize_t n = read(fd, out + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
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

// Reads the frame and settles its job; returns "" or the failure's reason.
std::string read_frame(const Options& options, const Frame& frame, std::vector<uint8_t>& buffer, Job& job,
                       size_t& bytes) {
    // Without blocking, so a FIFO with no writer cannot hang the run. Standard
    // input is a descriptor of its own, closed with the frame like any other.
    const int fd = frame.input == kStandardInput ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                                 : open(frame.input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return text_of({"cannot read: ", error_text(errno)});
    const FileCloser closer(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0) return text_of({"cannot read: ", error_text(errno)});
    if (S_ISDIR(st.st_mode)) return text_of({"cannot read: ", error_text(EISDIR)});
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    job = options.job;
    size_t want = job_bytes(job);
    if (job == Job::detect) {
        if (S_ISREG(st.st_mode)) {
            job = job_for_size(static_cast<uint64_t>(st.st_size));
            if (job == Job::detect) {
                return text_of({"unknown frame size ", std::to_string(st.st_size), " bytes (use --as)"});
            }
            want = job_bytes(job);
        } else {
            want = kVgaFrameBytes + 1;  // a stream: its size is what it delivers
        }
    }
    if (buffer.size() < want) buffer.resize(want);
    const ssize_t got = read_up_to(fd, buffer.data(), want);
    if (got < 0) return text_of({"cannot read: ", error_text(errno)});
    bytes = static_cast<size_t>(got);
    if (job == Job::detect) {
        // A stream that gives more than the largest frame may never end: say so, not how much was read.
        if (bytes > kVgaFrameBytes) {
            return text_of({"unknown frame size over ", std::to_string(kVgaFrameBytes), " bytes (use --as)"});
        }
        job = job_for_size(bytes);
        if (job == Job::detect) return text_of({"unknown frame size ", std::to_string(bytes), " bytes (use --as)"});
    }
    if (bytes < job_bytes(job)) {
        return text_of({"too short: ", std::to_string(bytes), " bytes, a ", job_name(job), " frame has ",
                        std::to_string(job_bytes(job))});
    }
    bytes = job_bytes(job);
    return "";
}

constexpr const char* kExists = "exists (use --force)";

std::string convert_one(const Options& options, const Frame& frame, std::vector<uint8_t>& buffer);

}  // namespace

Job job_for_size(uint64_t bytes) {
    if (bytes == kVgaFrameBytes) return Job::vga;
    if (bytes == kVgaHalfFrameBytes) return Job::vga_half;
    if (bytes == kLibraryFrameBytes) return Job::library;
    return Job::detect;
}

std::string convert_frame(const Options& options, const Frame& frame, std::vector<uint8_t>& buffer) {
    try {
        return convert_one(options, frame, buffer);
    } catch (const std::bad_alloc&) {
        // One frame that memory cannot be found for fails; the run goes on.
        buffer = {};
        return "cannot develop: out of memory";
    }
}

namespace {

std::string convert_one(const Options& options, const Frame& frame, std::vector<uint8_t>& buffer) {
    if (frame.unlisted != 0) return text_of({"cannot read: ", error_text(frame.unlisted)});
    struct stat st {};
    // Spare the work when the picture could not be written anyway.
    if (!options.force && lstat(frame.output.c_str(), &st) == 0) return kExists;
    Job job = Job::detect;
    size_t bytes = 0;
    std::string reason = read_frame(options, frame, buffer, job, bytes);
    if (!reason.empty()) return reason;
    const std::span<const uint8_t> raw(buffer.data(), bytes);
    zuvaimg::Result developed = job == Job::vga ? zuvaimg::develop_vga(raw, 640, 480)
                                : job == Job::vga_half
                                    ? zuvaimg::develop_vga(raw, 320, 240)
                                    : zuvaimg::develop_library_frame(raw, options.white_balance, options.half);
    if (!developed) return text_of({"cannot develop: ", developed.error()});
    const std::vector<uint8_t> file = options.png ? encode_png(*developed) : zuvaimg::encode_bmp(*developed);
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
    std::atomic<size_t> next{0};
    std::atomic<size_t> converted{0};
    std::atomic<size_t> failed{0};
    std::atomic<int> running{0};
    int wake_write = -1;
    std::mutex lock;
    std::vector<std::string> lines;  // failure lines not yet printed
};

void wake(const Shared& shared) {
    const char byte = 'w';
    [[maybe_unused]] const ssize_t n = write(shared.wake_write, &byte, 1);
}

void work(Shared& shared) {
    std::vector<uint8_t> buffer;
    const auto& frames = shared.plan->frames;
    while (g_stop_signal.load(std::memory_order_relaxed) == 0) {
        const size_t i = shared.next.fetch_add(1);
        if (i >= frames.size()) break;
        const std::string reason = convert_frame(*shared.options, frames[i], buffer);
        if (reason.empty()) {
            shared.converted.fetch_add(1);
        } else {
            {
                const std::lock_guard hold(shared.lock);
                shared.lines.push_back(text_of({"zuvaimg-batch: ", shown(frames[i].input), ": ", reason, "\n"}));
            }
            shared.failed.fetch_add(1);
            wake(shared);
        }
    }
    if (shared.running.fetch_sub(1) == 1) wake(shared);
}

void write_text(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

int terminal_columns(int fd) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

}  // namespace

Report run_plan(const Options& options, const Plan& plan, int workers, int err, bool show_progress) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Report report;
    report.counts.total = plan.frames.size();
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        write_text(err, text_of({"zuvaimg-batch: cannot start: ", error_text(errno), "\n"}));
        report.counts.failed = plan.frames.size();
        return report;
    }
    g_wake_fd.store(pipe_fds[1]);

    Shared shared;
    shared.options = &options;
    shared.plan = &plan;
    shared.wake_write = pipe_fds[1];
    const int count = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(workers, 1)), plan.frames.size()));
    shared.running.store(count);
    std::vector<std::thread> threads;
    {
        // Signals are for the reporting thread; the workers keep them blocked.
        sigset_t block, old;
        sigemptyset(&block);
        sigaddset(&block, SIGINT);
        sigaddset(&block, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &block, &old);
        for (int i = 0; i < count; ++i) {
            try {
                threads.emplace_back(work, std::ref(shared));
            } catch (const std::system_error&) {
                break;  // the system's limit: go on with the threads there are
            }
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    shared.running.fetch_sub(count - static_cast<int>(threads.size()));
    if (threads.empty() && count > 0) {
        write_text(err, "zuvaimg-batch: cannot start a worker thread\n");
        report.counts.failed = plan.frames.size();
        g_wake_fd.store(-1);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return report;
    }

    auto counts_now = [&] {
        Counts c = report.counts;
        c.converted = shared.converted.load();
        c.failed = shared.failed.load();
        c.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return c;
    };
    const int columns = show_progress ? terminal_columns(err) : 0;
    bool bar_drawn = false;
    auto flush_lines = [&] {
        std::vector<std::string> lines;
        {
            const std::lock_guard hold(shared.lock);
            lines.swap(shared.lines);
        }
        std::string text;
        if (!lines.empty() && bar_drawn) text = "\r\033[K";
        for (const std::string& l : lines) text += l;
        if (!text.empty()) {
            write_text(err, text);
            bar_drawn = bar_drawn && lines.empty();
        }
    };
    auto last_draw = Clock::now() - std::chrono::seconds(1);
    while (shared.running.load() > 0) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        poll(&p, 1, 100);
        char sink[64];
        while (read(pipe_fds[0], sink, sizeof sink) > 0) {
        }
        flush_lines();
        if (show_progress && Clock::now() - last_draw >= std::chrono::milliseconds(100)) {
            write_text(err, text_of({"\r", progress_line(counts_now(), columns), "\033[K"}));
            bar_drawn = true;
            last_draw = Clock::now();
        }
    }
    for (std::thread& t : threads) t.join();
    g_wake_fd.store(-1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    flush_lines();
    if (bar_drawn) write_text(err, "\r\033[K");

    report.counts = counts_now();
    report.stopped_by = g_stop_signal.load();
    if (report.counts.converted > 0) {
        for (const std::string& folder : plan.output_folders) {
            const int e = platform::flush_file_system(folder);
            if (e != 0) {
                write_text(err, text_of({"zuvaimg-batch: cannot flush ", shown(folder), ": ", error_text(e), "\n"}));
                report.flush_failed = true;
            }
        }
    }
    report.counts.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return report;
}

}  // namespace batch
