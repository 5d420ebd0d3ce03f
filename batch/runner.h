// Runs a plan: worker threads develop frames through the public library and
// print their failure lines, the calling thread draws the progress bar, and an
// interrupt stops the run between frames.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/options.h"
#include "batch/plan.h"
#include "batch/progress.h"

namespace batch {

// Memory a worker holds while it develops a frame, about; the number of
// workers is kept to what the memory available leaves room for.
inline constexpr uint64_t kWorkerMemoryBytes = uint64_t{4} << 20;

// Develops one frame and writes its picture. Returns "" on success, else the
// reason for its failure line, kept in `scratch` or in static text. Throws
// nothing: memory running out is a reason too, one given without allocating.
// `buffer` and `scratch` are the caller's, reused across frames.
std::string_view convert_frame(const Options& options, const Frame& frame, std::vector<uint8_t>& buffer,
                               std::string& scratch);

// A name as a line shows it: control characters written as escapes, so that a
// name cannot break the line in two or send commands to the terminal.
std::string shown(std::string_view name);

struct Report {
    Counts counts;
    int stopped_by = 0;         // the signal that interrupted the run, or 0
    bool flush_failed = false;  // the pictures could not all be made durable
};

// Converts every frame of the plan with `workers` threads, writing failure
// lines, and on a terminal the progress bar, to the descriptor `err`. Makes the
// written pictures durable before it returns.
Report run_plan(const Options& options, const Plan& plan, int workers, int err, bool show_progress);

// SIGINT and SIGTERM stop the run: no frame is started after one, and the
// running ones finish. A second signal ends the process at once, removing any
// named temporary file.
void install_stop_handlers();

}  // namespace batch
