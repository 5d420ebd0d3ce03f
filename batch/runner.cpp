// Worker threads take frames in plan order from a shared counter; each reads,
// develops, encodes and writes its frame with buffers of its own. New pictures
// are named without a flush each, and one flush of each output folder's file
// system at the end makes them durable together.

#include "batch/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>

#include "batch/failure_lines.h"
#include "batch/stop_signals.h"
#include "platform/files.h"
#include "zuvaimg/zuvaimg.h"

namespace batch {
namespace {

// State shared by the workers and the thread that reports.
struct Shared {
    const Options* options = nullptr;
    const Plan* plan = nullptr;
    const std::vector<int>* folders = nullptr;  // the plan's output folders, open (-errno: could not be)
    int err = -1;                               // where lines go
    std::atomic<size_t> next{0};
    std::atomic<size_t> converted{0};
    std::atomic<size_t> failed{0};
    std::atomic<size_t> skipped{0};
    // With --manifest: each frame's picture digest, and whether it was made
    // (each element written by the one worker that took the frame).
    std::vector<Digest>* digests = nullptr;
    std::vector<uint8_t>* made = nullptr;
    std::atomic<int> running{0};
    // Set once every worker the system gives is started: till then they wait,
    // so the thread that starts them is neither put off its processor by them
    // nor kept waiting on the address space they are mapping their memory in.
    std::atomic<bool> all_started{false};
    int wake_write = -1;  // -1: the reporter looks by itself now and then
    std::mutex lock;      // one line at a time, the bar's state with them
    bool bar_drawn = false;
    bool plain_terminal = false;  // TERM unset or dumb: no control sequences, spaces clear the bar
    size_t bar_width = 0;         // columns of the bar last drawn
};

void wake(const Shared& shared) {
    if (shared.wake_write < 0) return;
    const char byte = 'w';
    [[maybe_unused]] const ssize_t n = write(shared.wake_write, &byte, 1);
}

// Adds what takes the bar off the line; allocates nothing.
void clear_bar(const Shared& shared, LineWriter& line) {
    if (!shared.plain_terminal) {
        line.add("\r\033[K");
        return;
    }
    line.add("\r");
    for (size_t i = 0; i < shared.bar_width; ++i) line.add(" ");
    line.add("\r");
}

// Whether the terminal named by TERM takes no control sequences.
bool plain_terminal() {
    const char* term = std::getenv("TERM");
    return term == nullptr || *term == 0 || std::strcmp(term, "dumb") == 0;
}

// Writes a frame's failure line, clearing the bar first. Allocates nothing.
void report_failure(Shared& shared, const Frame& frame, std::string_view reason) {
    const std::lock_guard hold(shared.lock);
    LineWriter line(shared.err);
    if (shared.bar_drawn) clear_bar(shared, line);
    shared.bar_drawn = false;
    line.add("zuvaimg-batch: ").add_shown(frame.input).add(": ").add(reason).add("\n");
}

// A worker's body. Nothing in it throws: a frame that memory cannot be found
// for fails with its line like any other.
void work(Shared& shared) {
    shared.all_started.wait(false);
    WorkerBuffers kept;
    const auto& frames = shared.plan->frames;
    while (stop_signal() == 0) {
        const size_t i = shared.next.fetch_add(1);
        if (i >= frames.size()) break;
        const Frame& frame = frames[i];
        const int folder = frame.folder < shared.folders->size() ? (*shared.folders)[frame.folder] : -EBADF;
        std::string_view reason;
        // A folder left unopened for want of descriptors is opened for each frame instead.
        const bool out_of_descriptors = folder == -EMFILE || folder == -ENFILE;
        if (folder < 0 && !out_of_descriptors && !shared.options->to_stdout && frame.unlisted == 0) {
            // The folder could not be opened at the start: its error is the frame's.
            kept.scratch = text_of({"cannot write ", shown(frame.output), ": ", error_text(-folder)});
            reason = kept.scratch;
        } else {
            Digest* digest = shared.digests != nullptr ? &(*shared.digests)[i] : nullptr;
            reason = convert_frame(*shared.options, frame, kept, folder < 0 ? -1 : folder, digest);
        }
        if (reason.empty()) {
            if (shared.made != nullptr) (*shared.made)[i] = 1;
            shared.converted.fetch_add(1);
        } else if (reason == kSkippedFrame) {
            shared.skipped.fetch_add(1);
        } else if (reason == kStoppedFrame) {
            // Neither converted nor failed: the run was stopped while it waited.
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
    shared.all_started.store(true);
    shared.all_started.notify_all();
}

// Writes the manifest of the pictures made, in plan order, as a picture is
// written (whole or not at all, and flushed); false, with its line, if it cannot be.
bool write_manifest(const Options& options, const Plan& plan, const std::vector<Digest>& digests,
                    const std::vector<uint8_t>& made, int err) {
    int failure = ENOMEM;
    try {
        std::string text;
        for (size_t i = 0; i < plan.frames.size(); ++i) {
            if (made[i] == 0) continue;
            const std::string& path = plan.frames[i].output;
            text += manifest_line(digests[i], path.substr(path.find_last_of('/') + 1));
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        failure = platform::write_whole_file(options.manifest, {bytes, text.size()}, platform::OutputOptions{});
    } catch (const std::bad_alloc&) {
        // Said as the write's failure below.
    }
    if (failure == 0) return true;
    char words[256];
    LineWriter(err)
        .add("zuvaimg-batch: cannot write manifest ")
        .add_shown(options.manifest)
        .add(": ")
        .add(failure == platform::kNotRegularFile ? "not a regular file" : strerror_r(failure, words, sizeof words))
        .add("\n");
    return false;
}

}  // namespace

Report run_plan(const Options& options, const Plan& plan, int workers, int err, bool show_progress) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Report report;
    report.counts.total = plan.frames.size();
    // Each output folder is opened once, here, and every picture is written
    // relative to its descriptor: a folder renamed or swapped for a link later
    // does not move where the pictures go.
    std::vector<int> folders;
    folders.reserve(plan.output_folders.size());
    // Many folders hold as many descriptors: the soft limit is raised toward
    // the hard one to leave room for them and the workers' own files, and no
    // more folders are held than leave that room; the rest are opened for each
    // frame (as if descriptors had run out).
    const rlim_t reserve = 16 + 4 * static_cast<rlim_t>(std::max(workers, 1));
    const rlim_t wanted = static_cast<rlim_t>(plan.output_folders.size()) + reserve;
    rlimit files{};
    size_t room = plan.output_folders.size();
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        if (files.rlim_cur < wanted) {
            const rlim_t raised = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
            files.rlim_cur = std::max(files.rlim_cur, raised);
            setrlimit(RLIMIT_NOFILE, &files);
            getrlimit(RLIMIT_NOFILE, &files);
        }
        room = files.rlim_cur > reserve ? static_cast<size_t>(files.rlim_cur - reserve) : 0;
    }
    for (const std::string& folder : plan.output_folders) {
        const int fd = folders.size() < room ? platform::open_output_folder(folder) : -1;
        folders.push_back(fd >= 0 ? fd : folders.size() < room ? -errno : -EMFILE);
    }
    // What writers killed outright left in these folders goes before new files come.
    for (const int fd : folders) {
        if (fd >= 0) platform::remove_stale_temp_files(fd);
    }
    // Wakes the reporter when a frame is done. Without it (no descriptors left)
    // the reporter still looks ten times a second.
    int pipe_fds[2] = {-1, -1};
    if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) pipe_fds[0] = pipe_fds[1] = -1;
    set_stop_wake_fd(pipe_fds[1]);

    Shared shared;
    shared.options = &options;
    shared.plan = &plan;
    shared.folders = &folders;
    std::vector<Digest> digests;
    std::vector<uint8_t> made;
    if (!options.manifest.empty()) {
        digests.resize(plan.frames.size());
        made.resize(plan.frames.size());
        shared.digests = &digests;
        shared.made = &made;
    }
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
        c.skipped = shared.skipped.load();
        c.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return c;
    };
    shared.plain_terminal = plain_terminal();
    auto last_draw = Clock::now() - std::chrono::seconds(1);
    while (shared.running.load() > 0) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        poll(&p, pipe_fds[0] >= 0 ? 1 : 0, 100);
        char sink[64];
        while (pipe_fds[0] >= 0 && read(pipe_fds[0], sink, sizeof sink) > 0) {
        }
        if (show_progress && Clock::now() - last_draw >= std::chrono::milliseconds(100)) {
            try {
                // The width is read at every draw, so the bar follows a resized terminal.
                const std::string line = progress_line(counts_now(), terminal_columns(err));
                const std::lock_guard hold(shared.lock);
                std::string bar = "\r" + line;
                if (shared.plain_terminal) {
                    if (shared.bar_width > line.size()) bar.append(shared.bar_width - line.size(), ' ');
                } else {
                    bar += "\033[K";
                }
                write_text(err, bar);
                shared.bar_drawn = true;
                shared.bar_width = line.size();
            } catch (const std::bad_alloc&) {
                // No memory for the bar: the run goes on without it for now.
            }
            last_draw = Clock::now();
        }
    }
    for (std::thread& t : threads) t.join();
    set_stop_wake_fd(-1);
    if (pipe_fds[0] >= 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
    }
    if (shared.bar_drawn) {
        LineWriter line(err);
        clear_bar(shared, line);
    }

    report.counts = counts_now();
    report.stopped_by = stop_signal();
    if (report.counts.converted > 0) {
        for (size_t i = 0; i < folders.size(); ++i) {
            if (folders[i] < 0) continue;
            const std::string& folder = plan.output_folders[i];
            const int e = platform::flush_file_system(folders[i]);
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
    for (const int fd : folders) {
        if (fd >= 0) close(fd);
    }
    if (!options.manifest.empty()) report.manifest_failed = !write_manifest(options, plan, digests, made, err);
    report.counts.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return report;
}

}  // namespace batch
