// The SIMD128 level of the picture operations' table, for the WebAssembly module.

#include "geometry/kernels.h"
#include "geometry/wasm/simd128_kernels.h"

void fill_geometry_kernels_simd128(GeometryKernels& kernels) { kernels.swap_red_blue = swap_red_blue_simd128; }
