// The library frame's picture work: the colour library develops the raw frame
// into a 512x246 picture, which is cropped, rescaled, sharpened and fitted into
// a 640x480 (320x240) frame, all in memory.
#pragma once

#include <cstdint>

#include "core/huemill_loader.h"
#include "host/memory.h"

// Bytes of the fitted DIB (header and rows) at the start of the output block.
inline constexpr uint32_t kLibraryFrameDibBytes = 921640;      // 640x480
inline constexpr uint32_t kLibraryHalfFrameDibBytes = 230440;  // 320x240

// `raw` holds at least one library frame and is released once the library has
// read it. Returns the output block with the fitted DIB at its start, or an
// empty block when working memory ran out.
GlobalBlock develop_library_block(const HuemillCalls& huemill, GlobalBlock raw, int16_t white_balance,
                                  int16_t half_size);
