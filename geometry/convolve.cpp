// Placeholder until the operation is built.

#include "geometry/convolve.h"

int16_t convolve_dib(std::span<uint8_t>, uint16_t, std::span<const int16_t>, int16_t, int16_t, uint32_t, int16_t) { return {}; }
int16_t sharpen_dib(std::span<uint8_t>, int16_t) { return {}; }
