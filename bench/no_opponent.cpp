// Stand-in for builds without OpenCV: there is no comparison side to set up.

#include "bench/opponent.h"

namespace bench {

std::string opponent_setup() { return "OpenCV not found at configure time: no comparison"; }

}  // namespace bench
