// WebAssembly SIMD128 row of the luma sharpening: eight samples a step. The
// nine-sample sums are integers in 32-bit lanes; their ninth is taken in
// single precision, exact here: a sum is below 2^20, and a quotient k + r/9
// with r > 0 lies at least 1/9 from the next integer, far beyond the rounding
// of a float near 2^16 (2^-8), so truncation gives the integer division's k.

#include <wasm_simd128.h>

#include "vga/sharpen_luma.h"
#include "vga/sharpen_luma_kernel.h"

void vga_sharpen_row_simd128(const uint16_t* above, const uint16_t* middle, const uint16_t* below, uint16_t* out,
                             uint32_t width) {
    const v128_t ninth = wasm_f32x4_splat(9.0f);
    const v128_t threshold = wasm_i32x4_splat(sharpen_luma_kernel::kDetailThreshold);
    size_t j = 0;
    for (; j + 8 <= width; j += 8) {
        v128_t sum_lo = wasm_i32x4_splat(0);
        v128_t sum_hi = sum_lo;
        for (size_t k = 0; k < 3; ++k) {
            for (const uint16_t* row : {above, middle, below}) {
                const v128_t v = wasm_v128_load(row + j + k);
                sum_lo = wasm_i32x4_add(sum_lo, wasm_u32x4_extend_low_u16x8(v));
                sum_hi = wasm_i32x4_add(sum_hi, wasm_u32x4_extend_high_u16x8(v));
            }
        }
        const v128_t centre = wasm_v128_load(middle + j + 1);
        v128_t half[2];
        for (int h = 0; h < 2; ++h) {
            const v128_t sum = h == 0 ? sum_lo : sum_hi;
            const v128_t c = h == 0 ? wasm_u32x4_extend_low_u16x8(centre) : wasm_u32x4_extend_high_u16x8(centre);
            const v128_t mean = wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_div(wasm_f32x4_convert_u32x4(sum), ninth));
            const v128_t detail = wasm_i32x4_sub(c, mean);
            const v128_t v = wasm_i32x4_add(c, wasm_i32x4_shl(detail, 2));
            const v128_t clamped = wasm_i32x4_min(wasm_i32x4_max(v, wasm_i32x4_splat(0)), wasm_i32x4_splat(65535));
            // A sample whose detail is below the threshold keeps its value.
            half[h] = wasm_v128_bitselect(c, clamped, wasm_i32x4_lt(wasm_i32x4_abs(detail), threshold));
        }
        wasm_v128_store(out + j, wasm_u16x8_narrow_i32x4(half[0], half[1]));
    }
    sharpen_luma_kernel::sharpen_row<4>(above + j, middle + j, below + j, out + j, width - static_cast<uint32_t>(j));
}
