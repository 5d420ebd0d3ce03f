// Runs a plan: worker threads develop frames through the public library and
// print their failure lines, the calling thread draws the progress bar, and an
// interrupt stops the run between frames.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/failure_lines.h"
#include "batch/manifest.h"
#include "batch/options.h"
#include "batch/plan.h"
#include "batch/progress.h"

namespace batch {

// The job a frame of this many bytes is (by the library's frame kinds), or
// Job::detect when none is.
Job job_for_size(uint64_t bytes);

// What convert_frame returns for a frame passed over by --skip-existing
// because its picture appeared after the plan was made.
inline constexpr std::string_view kSkippedFrame = "skipped: the picture exists";
// What convert_frame returns for a frame whose stream was still being waited
// on when the run was asked to stop: not a failure, the run ends.
inline constexpr std::string_view kStoppedFrame = "stopped while reading";

// A worker's memory, kept from frame to frame: the frame's bytes, a BMP
// picture's file, and the words of a failure.
struct WorkerBuffers {
    std::vector<uint8_t> frame;
    std::vector<uint8_t> picture;
    std::string scratch;
};

// Develops one frame and writes its picture into the folder open as `folder`
// (-1: the folder of frame.output, opened for this frame). Returns "" on
// success, kSkippedFrame, else the reason for its failure line, kept in
// `kept.scratch` or in static text. Throws nothing: memory running out is a
// reason too, one given without allocating.
// With `digest`, the picture's SHA-256 is put there when it is written.
std::string_view convert_frame(const Options& options, const Frame& frame, WorkerBuffers& kept, int folder = -1,
                               Digest* digest = nullptr);

struct Report {
    Counts counts;
    int stopped_by = 0;            // the signal that interrupted the run, or 0
    bool flush_failed = false;     // the pictures could not all be made durable
    bool manifest_failed = false;  // --manifest's file could not be written
};

// Converts every frame of the plan with `workers` threads, writing failure
// lines, and on a terminal the progress bar, to the descriptor `err`. Makes the
// written pictures durable, and writes the manifest, before it returns.
Report run_plan(const Options& options, const Plan& plan, int workers, int err, bool show_progress);

// SIGINT and SIGTERM stop the run: no frame is started after one, and the
// running ones finish. A second signal ends the process at once, removing any
// named temporary file.
void install_stop_handlers();

}  // namespace batch
