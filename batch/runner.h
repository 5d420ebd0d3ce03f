// Runs a plan: worker threads develop frames through the public library, the
// calling thread prints failure lines and the progress bar, and an interrupt
// stops the run between frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/options.h"
#include "batch/plan.h"
#include "batch/progress.h"

namespace batch {

// Bytes of each frame layout.
inline constexpr size_t kVgaFrameBytes = size_t{640} * 480;
inline constexpr size_t kVgaHalfFrameBytes = size_t{320} * 240;
inline constexpr size_t kLibraryFrameBytes = 125952;

// The job a frame of this many bytes is, or Job::detect when none is.
Job job_for_size(uint64_t bytes);

// Develops one frame and writes its picture. Returns "" on success, else the
// reason for its failure line (memory running out included: it throws nothing
// but what the reason's own text may). `buffer` is the caller's, reused across frames.
std::string convert_frame(const Options& options, const Frame& frame, std::vector<uint8_t>& buffer);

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
