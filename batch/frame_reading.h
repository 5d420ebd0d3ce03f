// Reading a frame: its bytes from a file, a FIFO or standard input, and the
// kind its size or --as settles (the library's kinds and sizes).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/options.h"
#include "batch/plan.h"
#include "zuvaimg/zuvaimg.h"

namespace batch {

// Reads the frame into `buffer` and settles its kind; returns "" or the
// failure's reason, in the library's words (zuvaimg::read_frame's). `bytes` is
// the frame's size, `file` what fstat says of it.
std::string read_frame(const Options& options, const Frame& frame, std::vector<uint8_t>& buffer,
                       zuvaimg::FrameKind& kind, size_t& bytes, struct stat& file);

}  // namespace batch
