// WebAssembly SIMD128 row of the Y/Cb/Cr to DIB conversion: sixteen pixels a
// step. Each product is formed and truncated in its own double lane as in the
// scalar form; saturating narrows do the clamp, and byte swizzles interleave
// the blue, green and red bytes.

#include <wasm_simd128.h>

#include "vga/wasm/simd128_kernels.h"
#include "vga/ycc_to_dib.h"

namespace {

// Four chroma differences as two pairs of doubles.
struct Doubles4 {
    v128_t lo, hi;
};

Doubles4 as_doubles(v128_t c) {
    return {wasm_f64x2_convert_low_i32x4(c), wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(c, c, 2, 3, 0, 1))};
}

// trunc(c x factor) for four chroma differences, two double lanes at a time.
// The products stay below 2^31 in magnitude: truncated, then shifted by
// 1.5 x 2^52, each leaves its integer, two's complement, in its low 32 bits.
v128_t scaled4(const Doubles4& c, double factor) {
    const v128_t f = wasm_f64x2_splat(factor);
    const v128_t magic = wasm_f64x2_splat(6755399441055744.0);
    const v128_t lo = wasm_f64x2_add(wasm_f64x2_trunc(wasm_f64x2_mul(c.lo, f)), magic);
    const v128_t hi = wasm_f64x2_add(wasm_f64x2_trunc(wasm_f64x2_mul(c.hi, f)), magic);
    return wasm_i32x4_shuffle(lo, hi, 0, 2, 4, 6);
}

// Sixteen channel values (four vectors of four) to their high bytes, clamped to 16 bits first.
v128_t high_bytes16(v128_t a, v128_t b, v128_t c, v128_t d) {
    const v128_t lo = wasm_u16x8_shr(wasm_u16x8_narrow_i32x4(a, b), 8);
    const v128_t hi = wasm_u16x8_shr(wasm_u16x8_narrow_i32x4(c, d), 8);
    return wasm_u8x16_narrow_i16x8(lo, hi);
}

// Byte k of the 48 output bytes is channel k % 3 of pixel k / 3: for each
// output vector and each channel, the source byte, or -1 for none (a swizzle
// index past 15 gives zero).
constexpr int8_t kInterleave[3][3][16] = {
    {{0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5},
     {-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1},
     {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1}},
    {{-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1},
     {5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10},
     {-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1}},
    {{-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1},
     {-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1},
     {10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15}},
};

v128_t widened4(const uint16_t* p) { return wasm_u32x4_extend_low_u16x8(wasm_v128_load64_zero(p)); }

}  // namespace

void ycc_row_to_bgr_simd128(const uint16_t* luma, const uint16_t* blue_diff, const uint16_t* red_diff, size_t w,
                            uint8_t* out) {
    const v128_t bias = wasm_i32x4_splat(32768);
    const v128_t blue_offset = wasm_i32x4_splat(8);
    v128_t masks[3][3];
    for (size_t v = 0; v < 3; ++v) {
        for (size_t c = 0; c < 3; ++c) masks[v][c] = wasm_v128_load(kInterleave[v][c]);
    }
    size_t x = 0;
    for (; x + 16 <= w; x += 16) {
        v128_t red[4], green[4], blue[4];
        for (size_t q = 0; q < 4; ++q) {
            const size_t k = x + 4 * q;
            const v128_t y = widened4(luma + k);
            const Doubles4 cb = as_doubles(wasm_i32x4_sub(widened4(blue_diff + k), bias));
            const Doubles4 cr = as_doubles(wasm_i32x4_sub(widened4(red_diff + k), bias));
            red[q] = wasm_i32x4_add(y, scaled4(cr, 1.402));
            green[q] = wasm_i32x4_sub(wasm_i32x4_sub(y, scaled4(cb, 0.34414)), scaled4(cr, 0.71414));
            blue[q] = wasm_i32x4_sub(wasm_i32x4_add(y, scaled4(cb, 1.772)), blue_offset);
        }
        const v128_t b = high_bytes16(blue[0], blue[1], blue[2], blue[3]);
        const v128_t g = high_bytes16(green[0], green[1], green[2], green[3]);
        const v128_t r = high_bytes16(red[0], red[1], red[2], red[3]);
        for (size_t v = 0; v < 3; ++v) {
            const v128_t bytes =
                wasm_v128_or(wasm_v128_or(wasm_i8x16_swizzle(b, masks[v][0]), wasm_i8x16_swizzle(g, masks[v][1])),
                             wasm_i8x16_swizzle(r, masks[v][2]));
            wasm_v128_store(out + 3 * x + 16 * v, bytes);
        }
    }
    ycc_row_to_bgr_reference(luma + x, blue_diff + x, red_diff + x, w - x, out + 3 * x);
}
