// The library frame's picture work as the six-field command's host sees it:
// the picture, the output block and every operation's blocks requested from
// the host at their points, in their order and of their sizes; a refused
// block of the job ends it, a refused block of the sharpening only leaves the
// picture unsharpened.
#pragma once

#include <cstdint>

#include "core/huemill_loader.h"
#include "host/memory.h"

// `raw` holds at least one library frame and is released once the colour
// library has read it. Returns the output block (922664 bytes) with the fitted
// DIB at its start, or an empty block when a block the job needs was refused.
GlobalBlock develop_library_block(const HuemillCalls& huemill, GlobalBlock raw, int16_t white_balance,
                                  int16_t half_size);
