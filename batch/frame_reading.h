// Reading a frame: its bytes from a file, a FIFO or standard input, and the
// job its size or --as settles.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/options.h"
#include "batch/plan.h"

namespace batch {

// Bytes of each frame layout's frame.
size_t job_bytes(Job job);

// Reads the frame into `buffer` and settles its job; returns "" or the
// failure's reason. `bytes` is the frame's size, `mode` its file's mode.
std::string read_frame(const Options& options, const Frame& frame, std::vector<uint8_t>& buffer, Job& job,
                       size_t& bytes, uint32_t& mode);

}  // namespace batch
