// Text of the progress bar and the closing summary of zuvaimg-batch.
#pragma once

#include <cstddef>
#include <string>

namespace batch {

struct Counts {
    size_t total = 0;
    size_t converted = 0;
    size_t failed = 0;
    double seconds = 0;  // since the run started
};

// One line, at most `columns` wide: a bar, frames done of total, frames per
// second and the time left (blank until a frame is done).
std::string progress_line(const Counts& counts, int columns);

// "1000 frames: 998 converted, 2 failed, in 1.25 s (800 frames/s)".
std::string summary_line(const Counts& counts);

// "0:07", "12:34", "1:02:03".
std::string clock_time(double seconds);

}  // namespace batch
