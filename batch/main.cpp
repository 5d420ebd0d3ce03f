// zuvaimg-batch: develops whole folders of raw frames at once, on every core,
// naming each frame that fails and why. Exit status 0 when all converted, 1
// when any failed, 2 for a usage error, 130 when interrupted.

#include <sched.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "batch/options.h"
#include "batch/plan.h"
#include "batch/runner.h"
#include "batch/worker_memory.h"
#include "platform/files.h"
#include "platform/memory_limits.h"

namespace {

constexpr int kAllConverted = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;
constexpr int kInterrupted = 130;

int usage_error(const std::string& message) {
    // The message quotes names the user gave: escaped as in failure lines.
    std::fprintf(stderr, "zuvaimg-batch: %s\nTry 'zuvaimg-batch --help' for more information.\n",
                 batch::shown(message).c_str());
    return kUsageError;
}

// Writes the text of --help or --version; a failure to is a failure of the command.
int answer(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return kAllConverted;
    std::fprintf(stderr, "zuvaimg-batch: cannot write to standard output: %s\n", std::strerror(errno));
    return kUsageError;
}

// The processors this process may run on: fewer than are online under taskset
// or a container's CPU set, where a worker for each online one would only wait.
int usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

// A worker's blocks of one frame are what it asks for again for the next:
// kept in its heap, they need neither a mapping of their own nor fresh pages
// each time. Without this the C library maps blocks until its threshold has
// risen past them, and gives the top of a worker's heap back to the system
// and faults it in again frame after frame (about 3 % of the CPU at -j 15).
// Under an address-space limit the workers share one heap: each further heap
// the C library makes for a thread reserves 64 MiB of that space at once,
// which would leave no room for the frames the workers were counted for.
void keep_freed_blocks() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    if (platform::address_space_room() != UINT64_MAX) mallopt(M_ARENA_MAX, 1);
#endif
}

// Workers that memory leaves room for, each at the peak of the costliest job it
// may be given. Only where memory would keep fewer than `wanted` at VGA's peak
// are the frames sized to find the jobs they hold.
int workers_memory_allows(const batch::Options& options, const batch::Plan& plan, int wanted) {
    const uint64_t room = platform::available_memory();
    // Under an address-space limit a worker's stack counts in full as well.
    const uint64_t address_room = platform::address_space_room();
    const uint64_t stack = batch::worker_stack_bytes();
    const auto room_for = [&](batch::Job job) {
        const uint64_t peak = batch::worker_peak_bytes(job, options.png);
        return std::min(batch::workers_room_allows(room, peak), batch::workers_room_allows(address_room, peak + stack));
    };
    if (options.job != batch::Job::detect) return room_for(options.job);
    const int at_worst = room_for(batch::Job::vga);
    if (at_worst >= wanted) return at_worst;
    std::vector<int64_t> sizes;
    sizes.reserve(plan.frames.size());
    for (const batch::Frame& frame : plan.frames) {
        if (frame.unlisted != 0) continue;  // fails without developing
        struct stat st {};
        const bool sized =
            frame.input != batch::kStandardInput && stat(frame.input.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        sizes.push_back(sized ? static_cast<int64_t>(st.st_size) : -1);
    }
    return room_for(batch::costliest_job(sizes));
}

int run(int argc, char** argv) {
    const batch::ParseResult parsed = batch::parse_options(argc, argv);
    switch (parsed.what) {
        case batch::Parsed::help: return answer(batch::kHelpText);
        case batch::Parsed::version: return answer(batch::version_text());
        case batch::Parsed::usage_error: return usage_error(parsed.error);
        case batch::Parsed::run: break;
    }
    const batch::Options& options = parsed.options;
    const batch::PlanResult planned = batch::make_plan(options);
    if (!planned.ok) return usage_error(planned.error);
    if (!options.output_folder.empty()) {
        int err = batch::make_folders(options.output_folder);
        // A name that stays no folder (a link leading nowhere) is said once here,
        // not for every frame.
        struct stat st {};
        if (err == 0 && stat(options.output_folder.c_str(), &st) != 0) err = errno;
        if (err == 0 && !S_ISDIR(st.st_mode)) err = ENOTDIR;
        if (err != 0) {
            std::fprintf(stderr, "zuvaimg-batch: cannot create %s: %s\n", batch::shown(options.output_folder).c_str(),
                         std::strerror(err));
            return kSomeFailed;
        }
    }
    int workers = options.jobs;
    if (workers == 0) workers = usable_processors();
    workers = std::min(workers, workers_memory_allows(options, planned.plan, workers));
    const bool terminal = isatty(STDERR_FILENO) != 0;
    const bool chatty = terminal && !options.quiet;

    const batch::Report report = batch::run_plan(options, planned.plan, workers, STDERR_FILENO, chatty);
    batch::Counts c = report.counts;
    // Frames skipped during the run are in the plan's total already.
    c.skipped += planned.plan.skipped;
    c.total += planned.plan.skipped;
    if (report.stopped_by != 0) {
        if (!options.quiet) std::fprintf(stderr, "zuvaimg-batch: %s\n", batch::interrupted_line(c, options).c_str());
        if (report.stopped_by == SIGTERM) {
            // Ended by the signal, as the sender expects, once nothing is left half done.
            std::fflush(stderr);
            signal(SIGTERM, SIG_DFL);
            raise(SIGTERM);
        }
        return kInterrupted;
    }
    try {
        if (chatty) std::fprintf(stderr, "zuvaimg-batch: %s\n", batch::summary_line(c).c_str());
    } catch (const std::bad_alloc&) {
        // The run is done; only its summary is lost.
    }
    return (c.failed > 0 || report.flush_failed || report.manifest_failed) ? kSomeFailed : kAllConverted;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a picture must never take the number of a
    // closed standard stream, or the lines written there would land in it.
    if (!platform::fill_closed_standard_streams()) return kSomeFailed;
    platform::ignore_write_signals();
    keep_freed_blocks();
    // From the start, so an early Ctrl-C still ends the run cleanly.
    batch::install_stop_handlers();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Before the run (the run itself takes it frame by frame): nothing was converted.
        static constexpr char kLine[] = "zuvaimg-batch: out of memory\n";
        [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kLine, sizeof kLine - 1);
        return kSomeFailed;
    }
}
