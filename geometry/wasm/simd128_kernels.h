// The WebAssembly SIMD128 kernels of the picture operations, in a module built
// with -msimd128; only this folder's table file puts them in the table.
#pragma once

#include <cstddef>
#include <cstdint>

void swap_red_blue_simd128(const uint8_t* in, uint8_t* out, size_t pixels);
