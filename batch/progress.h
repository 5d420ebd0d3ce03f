// Text of the progress bar and the closing summary of zuvaimg-batch.
#pragma once

#include <cstddef>
#include <string>

#include "batch/options.h"

namespace batch {

struct Counts {
    size_t total = 0;
    size_t converted = 0;
    size_t failed = 0;
    size_t skipped = 0;  // passed over by --skip-existing, counted in total
    double seconds = 0;  // since the run started
};

// One line, at most `columns` wide: a bar, frames done of total, frames per
// second and the time left (blank until a frame is done).
std::string progress_line(const Counts& counts, int columns);

// "1000 frames: 998 converted, 2 failed, in 1.25 s (800 frames/s)", with
// "N skipped" before "failed" when frames were passed over.
std::string summary_line(const Counts& counts);

// The last line of an interrupted run, with how to pick it up again:
// "interrupted: 40 of 100 frames converted; run the same command with
// --skip-existing to resume".
std::string interrupted_line(const Counts& counts, const Options& options);

// "0:07", "12:34", "1:02:03".
std::string clock_time(double seconds);

}  // namespace batch
