// The order of a pixel's three bytes: a picture's rows copied with each pixel's
// first and third bytes swapped, B, G, R to R, G, B and back.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies `pixels` three-byte pixels from `in` to `out` (apart), swapping each
// pixel's first and third bytes, by the fastest kernel this process has.
void swap_red_blue(const uint8_t* in, uint8_t* out, size_t pixels);
// The readable form, the twin the kernels are held to.
void swap_red_blue_reference(const uint8_t* in, uint8_t* out, size_t pixels);
