// The comparison side of the benchmark: sets it up (one thread) before any
// benchmark runs and describes it for the summary. Built with OpenCV when found.
#pragma once

#include <string>

namespace bench {

std::string opponent_setup();

}  // namespace bench
