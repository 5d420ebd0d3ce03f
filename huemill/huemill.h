// The colour library: develops a 512x246 raw mosaic frame into a packed 24-bit
// DIB and white-balances it. Loaded at run time by the library frame job.
#pragma once

#include <cstdint>

// Raw frame: 512 x 246 unsigned 8-bit samples, rows from the top, each row from
// the left; red at even row and column, blue at odd row and column, green elsewhere.
inline constexpr int32_t HUEM_FRAME_WIDTH = 512;
inline constexpr int32_t HUEM_FRAME_HEIGHT = 246;
inline constexpr int32_t HUEM_RAW_FRAME_BYTES = HUEM_FRAME_WIDTH * HUEM_FRAME_HEIGHT;  // 125952

extern "C" {

// Fills the rows of `picture`, a 512x246 24-bit packed DIB whose header the caller
// has written; the header is left as it is. Reads HUEM_RAW_FRAME_BYTES from `raw`.
// Returns 1, or 0 (nothing written) for a null pointer or a header of another size.
int16_t HUEM_PROCESSCOLOR(const uint8_t* raw, uint8_t* picture);

// Grey-world balance of red and blue against green, in place; value 0 leaves the
// picture as it is. Returns 1 when balanced, else 0.
int16_t HUEM_WHITEBALANCE(uint8_t* picture, int16_t value);

}  // extern "C"
