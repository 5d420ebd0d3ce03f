// PNG's Paeth filter over one row of 8-bit RGB: each byte less the one of the
// left, upper and upper-left neighbours the predictor picks. The vector form
// and its readable twin give the same bytes; a checker holds them together.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formats {

// dst[i] = row[i] - Paeth(row[i - 3], above[i], above[i - 3]) (mod 256) for
// the n bytes of a row, with 0 for the neighbours left of the first pixel; by
// the fastest kernel this process has. The readable form, and the portable one
// sixteen bytes a step.
void paeth_row(uint8_t* dst, const uint8_t* row, const uint8_t* above, size_t n);
void paeth_row_reference(uint8_t* dst, const uint8_t* row, const uint8_t* above, size_t n);
void paeth_row_lanes(uint8_t* dst, const uint8_t* row, const uint8_t* above, size_t n);

}  // namespace formats
