// Builds the progress and summary lines from the counts; the runner decides
// when to draw them.

#include "batch/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace batch {

// Rounds up, so 0.2 s left reads 0:01 rather than 0:00, and a negative time counts as zero. The
// hour test comes after the rounding: 3599.5 becomes 3600 and prints as 1:00:00, not 60:00.
std::string clock_time(double seconds) {
    const auto s = static_cast<long>(std::max(0.0, std::ceil(seconds)));
    char buf[32];
    if (s >= 3600) {
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    }
    return buf;
}

// The text is built first and the bar is fitted to the columns it leaves. The counts must not add
// up to more than the total: the subtraction for the time left is unsigned, and the bar's filled
// part must not exceed its width. For 40 of 100 frames after 2 s, the rate is 20, the time left 60
// / 20 = 3 s, and the text takes 31 columns.
std::string progress_line(const Counts& counts, int columns) {
    const size_t done = counts.converted + counts.failed + counts.skipped;
    char tail[128];
    if (done > 0 && counts.seconds > 0) {
        const double rate = static_cast<double>(done) / counts.seconds;
        const double left = static_cast<double>(counts.total - done) / rate;
        std::snprintf(tail, sizeof tail, " %zu/%zu  %.0f frames/s  %s left", done, counts.total, rate,
                      clock_time(left).c_str());
    } else {
        std::snprintf(tail, sizeof tail, " %zu/%zu", done, counts.total);
    }
    std::string text = tail;
    if (counts.failed > 0) {
        text += "  ";
        text += std::to_string(counts.failed);
        text += " failed";
    }
    // The bar takes what the text leaves, within reason.
    const int width = std::clamp(columns - 1 - static_cast<int>(text.size()) - 2, 0, 40);
    std::string line;
    // With fewer than 10 cells to spare the text stands alone. In 60 columns that 31-column text
    // leaves 60 - 1 - 31 - 2 = 26 cells, of which 40 * 26 / 100 = 10 are filled. The division
    // rounds down, so the bar fills up only when the last frame is done; an empty total shows it
    // full instead of dividing by zero.
    if (width >= 10) {
        const size_t filled =
            counts.total == 0 ? static_cast<size_t>(width) : done * static_cast<size_t>(width) / counts.total;
        line.assign(1, '[');
        line.append(filled, '#');
        line.append(static_cast<size_t>(width) - filled, '.');
        line += ']';
    }
    line += text;
    // One column is left free, so the cursor never wraps to the next line.
    const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
    if (line.size() > room) line.resize(room);
    return line;
}

// Skipped frames stay out of the rate here, though progress_line counts them: 40 converted and 60
// skipped in 2 s give 20 frames/s, not 50.
std::string summary_line(const Counts& counts) {
    const size_t done = counts.converted + counts.failed;
    char buf[160];
    const double rate = counts.seconds > 0 ? static_cast<double>(done) / counts.seconds : 0.0;
    const std::string skipped = counts.skipped > 0 ? std::to_string(counts.skipped) + " skipped, " : "";
    std::snprintf(buf, sizeof buf, "%zu frame%s: %zu converted, %s%zu failed, in %.2f s (%.0f frames/s)", counts.total,
                  counts.total == 1 ? "" : "s", counts.converted, skipped.c_str(), counts.failed, counts.seconds, rate);
    return buf;
}

std::string interrupted_line(const Counts& counts, const Options& options) {
    std::string line = "interrupted: " + std::to_string(counts.converted) + " of " + std::to_string(counts.total) +
                       " frames converted";
    if (counts.skipped > 0) line += ", " + std::to_string(counts.skipped) + " skipped";
    if (options.to_stdout) return line;  // one picture to a stream: there is nothing to resume
    // Tested before force, so a command that already skips existing pictures is repeated unchanged
    // even if both options are set.
    if (options.skip_existing) return line + "; run the same command again to resume";
    if (options.force) return line + "; run the same command with --skip-existing instead of --force to resume";
    return line + "; run the same command with --skip-existing to resume";
}

}  // namespace batch
