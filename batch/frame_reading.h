// Reading a frame: its bytes from a file, a FIFO or standard input, and the
// job its size or --as settles.
#pragma once

#include <sys/stat.h>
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
// failure's reason. `bytes` is the frame's size, `file` what fstat says of it.
std::string read_frame(const Options& options, const Frame& frame, std::vector<uint8_t>& buffer, Job& job,
                       size_t& bytes, struct stat& file);

}  // namespace batch
