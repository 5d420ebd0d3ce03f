// The red/blue swap five pixels a step with SIMD128's byte swizzle.

#include <wasm_simd128.h>

#include "geometry/pixel_order.h"
#include "geometry/wasm/simd128_kernels.h"

// As the x86 form: the store's last byte is the next pixel's first, written
// again by the next step, so a step needs a sixth pixel after its five.
void swap_red_blue_simd128(const uint8_t* in, uint8_t* out, size_t pixels) {
    const v128_t order = wasm_i8x16_make(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t c = 0;
    for (; c + 6 <= pixels; c += 5, in += 15, out += 15)
        wasm_v128_store(out, wasm_i8x16_swizzle(wasm_v128_load(in), order));
    swap_red_blue_reference(in, out, pixels - c);
}
