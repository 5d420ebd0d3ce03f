// zuvaimg-batch: develops whole folders of raw frames at once, on every core,
// naming each frame that fails and why. Exit status 0 when all converted, 1
// when any failed, 2 for a usage error, 130 when interrupted.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "batch/options.h"
#include "batch/plan.h"
#include "batch/runner.h"

namespace {

constexpr int kAllConverted = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;
constexpr int kInterrupted = 130;

int usage_error(const std::string& message) {
    std::fprintf(stderr, "zuvaimg-batch: %s\nTry 'zuvaimg-batch --help' for more information.\n", message.c_str());
    return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    // From the start, so an early Ctrl-C still ends the run cleanly.
    batch::install_stop_handlers();
    const batch::ParseResult parsed = batch::parse_options(argc, argv);
    switch (parsed.what) {
        case batch::Parsed::help: std::fputs(batch::kHelpText, stdout); return kAllConverted;
        case batch::Parsed::version: std::fputs(batch::version_text().c_str(), stdout); return kAllConverted;
        case batch::Parsed::usage_error: return usage_error(parsed.error);
        case batch::Parsed::run: break;
    }
    const batch::Options& options = parsed.options;
    const batch::PlanResult planned = batch::make_plan(options);
    if (!planned.ok) return usage_error(planned.error);
    if (!options.output_folder.empty()) {
        if (const int err = batch::make_folders(options.output_folder); err != 0) {
            std::fprintf(stderr, "zuvaimg-batch: cannot create %s: %s\n", options.output_folder.c_str(),
                         std::strerror(err));
            return kSomeFailed;
        }
    }
    int workers = options.jobs;
    if (workers == 0) workers = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    const bool terminal = isatty(STDERR_FILENO) != 0;
    const bool chatty = terminal && !options.quiet;

    const batch::Report report = batch::run_plan(options, planned.plan, workers, STDERR_FILENO, chatty);
    batch::Counts c = report.counts;
    c.skipped = planned.plan.skipped;
    c.total += c.skipped;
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
    if (chatty) std::fprintf(stderr, "zuvaimg-batch: %s\n", batch::summary_line(c).c_str());
    return (c.failed > 0 || report.flush_failed) ? kSomeFailed : kAllConverted;
}
