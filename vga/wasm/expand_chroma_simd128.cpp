// WebAssembly SIMD128 row of the chroma expansion: eight half-size columns a
// step, the 9:3:3:1 blends from the rows' 3:1 and 1:3 pairs, which each of
// two outputs shares; all sums are integers, so the grouping cannot change them.

#include <wasm_simd128.h>

#include "vga/expand_chroma.h"
#include "vga/wasm/simd128_kernels.h"

namespace {

v128_t triple(v128_t v) { return wasm_i32x4_add(v, wasm_i32x4_shl(v, 1)); }

// (3 near + far + 15) >> 4 over the rows' pairs: the output nearest `near`.
v128_t blend(v128_t near, v128_t far) {
    return wasm_u32x4_shr(wasm_i32x4_add(wasm_i32x4_add(triple(near), far), wasm_i32x4_splat(15)), 4);
}

// The four outputs of four groups, given each group's samples a (here), b
// (right), c (below) and d (below right), as 32-bit lanes.
void groups4(v128_t a, v128_t b, v128_t c, v128_t d, v128_t& tl, v128_t& tr, v128_t& bl, v128_t& br) {
    const v128_t row_left = wasm_i32x4_add(triple(a), b);    // 3a + b
    const v128_t row_right = wasm_i32x4_add(a, triple(b));   // a + 3b
    const v128_t next_left = wasm_i32x4_add(triple(c), d);   // 3c + d
    const v128_t next_right = wasm_i32x4_add(c, triple(d));  // c + 3d
    tl = blend(row_left, next_left);
    tr = blend(row_right, next_right);
    bl = blend(next_left, row_left);
    br = blend(next_right, row_right);
}

}  // namespace

void vga_expand_chroma_row_simd128(const uint16_t* row, const uint16_t* next, uint16_t* top, uint16_t* bottom,
                                   size_t count) {
    size_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const v128_t a = wasm_v128_load(row + j);
        const v128_t b = wasm_v128_load(row + j + 1);
        const v128_t c = wasm_v128_load(next + j);
        const v128_t d = wasm_v128_load(next + j + 1);
        v128_t tl[2], tr[2], bl[2], br[2];
        groups4(wasm_u32x4_extend_low_u16x8(a), wasm_u32x4_extend_low_u16x8(b), wasm_u32x4_extend_low_u16x8(c),
                wasm_u32x4_extend_low_u16x8(d), tl[0], tr[0], bl[0], br[0]);
        groups4(wasm_u32x4_extend_high_u16x8(a), wasm_u32x4_extend_high_u16x8(b), wasm_u32x4_extend_high_u16x8(c),
                wasm_u32x4_extend_high_u16x8(d), tl[1], tr[1], bl[1], br[1]);
        // Each output fits 16 bits; left and right outputs interleave.
        const v128_t left_top = wasm_u16x8_narrow_i32x4(tl[0], tl[1]);
        const v128_t right_top = wasm_u16x8_narrow_i32x4(tr[0], tr[1]);
        const v128_t left_bottom = wasm_u16x8_narrow_i32x4(bl[0], bl[1]);
        const v128_t right_bottom = wasm_u16x8_narrow_i32x4(br[0], br[1]);
        wasm_v128_store(top + 2 * j, wasm_i16x8_shuffle(left_top, right_top, 0, 8, 1, 9, 2, 10, 3, 11));
        wasm_v128_store(top + 2 * j + 8, wasm_i16x8_shuffle(left_top, right_top, 4, 12, 5, 13, 6, 14, 7, 15));
        wasm_v128_store(bottom + 2 * j, wasm_i16x8_shuffle(left_bottom, right_bottom, 0, 8, 1, 9, 2, 10, 3, 11));
        wasm_v128_store(bottom + 2 * j + 8, wasm_i16x8_shuffle(left_bottom, right_bottom, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    vga_expand_chroma_row_reference(row + j, next + j, top + 2 * j, bottom + 2 * j, count - j);
}
