// WebAssembly SIMD128 row of the luma sharpening: eight columns a step, the
// window sums from column sums shared by neighbouring windows and steps, the mean by
// the float ninth (exact, see sharpen_luma_kernel.h) truncated without the
// costly saturating conversion.

#include <wasm_simd128.h>

#include "vga/sharpen_luma_kernel.h"
#include "vga/wasm/simd128_kernels.h"

namespace {

// Columns c .. c + 3 and c + 4 .. c + 7 of the three rows' sums.
void column_sums(const uint16_t* above, const uint16_t* middle, const uint16_t* below, size_t c, v128_t& lo,
                 v128_t& hi) {
    const v128_t a = wasm_v128_load(above + c);
    const v128_t m = wasm_v128_load(middle + c);
    const v128_t b = wasm_v128_load(below + c);
    lo = wasm_i32x4_add(wasm_i32x4_add(wasm_u32x4_extend_low_u16x8(a), wasm_u32x4_extend_low_u16x8(m)),
                        wasm_u32x4_extend_low_u16x8(b));
    hi = wasm_i32x4_add(wasm_i32x4_add(wasm_u32x4_extend_high_u16x8(a), wasm_u32x4_extend_high_u16x8(m)),
                        wasm_u32x4_extend_high_u16x8(b));
}

// Four outputs from their window sums and centres, before the clamp to 16
// bits, which the saturating narrow of the store does (a held centre is inside).
v128_t sharpened4(v128_t sum, v128_t centre) {
    // sum / 9 below 2^16: the float's floor plus 2^23 leaves the integer in the low bits.
    const v128_t magic = wasm_f32x4_splat(8388608.0F);
    const v128_t scaled = wasm_f32x4_mul(wasm_f32x4_convert_i32x4(sum), wasm_f32x4_splat(sharpen_luma_kernel::kNinth));
    const v128_t mean = wasm_i32x4_sub(wasm_f32x4_add(wasm_f32x4_floor(scaled), magic), magic);
    const v128_t detail = wasm_i32x4_sub(centre, mean);
    const v128_t v = wasm_i32x4_add(centre, wasm_i32x4_shl(detail, 2));
    const v128_t held = wasm_i32x4_lt(wasm_i32x4_abs(detail), wasm_i32x4_splat(sharpen_luma_kernel::kDetailThreshold));
    return wasm_v128_bitselect(centre, v, held);
}

// Columns c and c + 1 of the three rows' sums, in lanes 0 and 1: all a last
// step reads past its own eight.
v128_t two_column_sums(const uint16_t* above, const uint16_t* middle, const uint16_t* below, size_t c) {
    const auto two = [c](const uint16_t* row) { return wasm_u32x4_extend_low_u16x8(wasm_v128_load32_zero(row + c)); };
    return wasm_i32x4_add(wasm_i32x4_add(two(above), two(middle)), two(below));
}

}  // namespace

void vga_sharpen_row_simd128(const uint16_t* above, const uint16_t* middle, const uint16_t* below, uint16_t* out,
                             uint32_t width) {
    size_t j = 0;
    // A step's windows read buffer columns j .. j + 9 of the rows, which hold
    // width + 2; the column sums of j + 8 .. j + 15 are formed once, for this
    // step's last windows and as the next step's first eight.
    v128_t v_lo = wasm_i32x4_splat(0);  // column sums of j .. j + 7
    v128_t v_hi = v_lo;
    if (width >= 8) column_sums(above, middle, below, 0, v_lo, v_hi);
    for (; j + 8 <= width; j += 8) {
        v128_t n_lo, n_hi;  // column sums of j + 8 .. j + 15 (only j + 8 and j + 9 on the last step)
        if (j + 16 <= width) {
            column_sums(above, middle, below, j + 8, n_lo, n_hi);
        } else {
            n_lo = two_column_sums(above, middle, below, j + 8);
            n_hi = n_lo;
        }
        const v128_t sum_lo = wasm_i32x4_add(wasm_i32x4_add(v_lo, wasm_i32x4_shuffle(v_lo, v_hi, 1, 2, 3, 4)),
                                             wasm_i32x4_shuffle(v_lo, v_hi, 2, 3, 4, 5));
        const v128_t sum_hi = wasm_i32x4_add(wasm_i32x4_add(v_hi, wasm_i32x4_shuffle(v_hi, n_lo, 1, 2, 3, 4)),
                                             wasm_i32x4_shuffle(v_hi, n_lo, 2, 3, 4, 5));
        const v128_t m = wasm_v128_load(middle + j + 1);
        const v128_t lo = sharpened4(sum_lo, wasm_u32x4_extend_low_u16x8(m));
        const v128_t hi = sharpened4(sum_hi, wasm_u32x4_extend_high_u16x8(m));
        wasm_v128_store(out + j, wasm_u16x8_narrow_i32x4(lo, hi));
        v_lo = n_lo;
        v_hi = n_hi;
    }
    sharpen_luma_kernel::sharpen_tail(above, middle, below, out, j, width);
}
