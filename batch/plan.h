// From operands to frames: folders expanded to the frames in them, each frame
// paired with its output path, and outputs that would collide refused up front.
#pragma once

#include <string>
#include <vector>

#include "batch/options.h"

namespace batch {

struct Frame {
    std::string input;   // as the user will see it named in failure lines
    std::string output;  // the picture it becomes; empty: standard output (--stdout)
    int unlisted = 0;    // a folder operand that could not be listed: its errno, reported as the frame's failure
    size_t folder = 0;   // the picture's folder, an index into Plan::output_folders
};

struct Plan {
    std::vector<Frame> frames;
    std::vector<std::string> output_folders;  // distinct, in first-use order
    size_t skipped = 0;                       // frames left out because their picture exists (--skip-existing)
};

// The operand that stands for standard input.
inline constexpr const char* kStandardInput = "-";

struct PlanResult {
    bool ok = false;
    Plan plan;
    // A usage error: two frames with one output, an output that is an input, or
    // standard input or output used where it cannot be (a terminal, more than one frame).
    std::string error;
};

PlanResult make_plan(const Options& options);

// The picture's file name for a frame's: its extension, if any, replaced.
std::string output_name(const std::string& frame_name, bool png, bool dng = false);

// Creates the folder and any missing parents; 0 or an errno value.
int make_folders(const std::string& path);

}  // namespace batch
