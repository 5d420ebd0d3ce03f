// Placeholder until the operation is built.

#include "geometry/fit_frame.h"

void make_stretch_pattern(std::span<uint8_t>, int16_t, int16_t) { }
void blend_rows(std::span<uint8_t>, std::span<const uint8_t>, uint8_t, uint8_t, uint16_t) { }
std::span<uint8_t> fit_dib_to_frame(std::span<uint8_t>, std::span<uint8_t>, int16_t, int16_t) { return {}; }
