// WebAssembly SIMD128 stretch of the haze correction: eight samples at a time,
// the quotient by a single-precision division as in the AVX2 form, optionally
// followed by a table lookup, which stays one sample at a time; and the
// stretch-and-gamma pass's lookup of every sample in a 65536-entry table.

#include <wasm_simd128.h>

#include "vga/haze.h"
#include "vga/wasm/simd128_kernels.h"

namespace {

// (v - low) x 255 is below 2^24 and so exact in a float, as is the divisor
// (1 to 255). The division rounds to nearest; a quotient whose fraction is not
// zero keeps at least 1 / 255 from the next integer, more than half the float
// spacing (2^-9) below 65536, so its floor is the integer quotient. Quotients
// from 65535 on give 65535 either way, so the float is held there first and
// its floor, below 2^23, read by the 2^23 shift.
v128_t quotients4(v128_t samples, v128_t low, v128_t divisor) {
    const v128_t magic = wasm_f32x4_splat(8388608.0F);
    const v128_t above = wasm_i32x4_sub(wasm_i32x4_max(samples, low), low);
    v128_t q = wasm_f32x4_div(wasm_f32x4_mul(wasm_f32x4_convert_i32x4(above), wasm_f32x4_splat(255.0F)), divisor);
    q = wasm_f32x4_pmin(q, wasm_f32x4_splat(65535.0F));
    return wasm_i32x4_sub(wasm_f32x4_add(wasm_f32x4_floor(q), magic), magic);
}

}  // namespace

void haze_stretch_simd128(std::span<uint16_t> luma, HazeStretch stretch, const uint16_t* table) {
    const size_t n = luma.size();
    uint16_t* const p = luma.data();
    const v128_t low = wasm_i32x4_splat(static_cast<int32_t>(stretch.low));
    const v128_t divisor = wasm_f32x4_splat(static_cast<float>(stretch.divisor));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const v128_t in = wasm_v128_load(p + i);
        const v128_t packed = wasm_u16x8_narrow_i32x4(quotients4(wasm_u32x4_extend_low_u16x8(in), low, divisor),
                                                      quotients4(wasm_u32x4_extend_high_u16x8(in), low, divisor));
        if (table == nullptr) {
            wasm_v128_store(p + i, packed);
        } else {
            alignas(16) uint16_t v[8];
            wasm_v128_store(v, packed);
            for (size_t k = 0; k < 8; ++k) p[i + k] = table[v[k]];
        }
    }
    if (i < n) haze_stretch_scalar(luma.subspan(i), stretch, table);
}

// Eight samples a step: their lanes read from one load and the looked-up
// entries built into one vector and stored at once. The portable vector form
// compiles here to code about ten times slower than a plain loop, as the
// engine inserts and extracts its lanes through memory.
void vga_map_samples_simd128(std::span<uint16_t> samples, const uint16_t* table) {
    const size_t n = samples.size();
    uint16_t* const p = samples.data();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const v128_t s = wasm_v128_load(p + i);
        wasm_v128_store(p + i,
                        wasm_u16x8_make(table[wasm_u16x8_extract_lane(s, 0)], table[wasm_u16x8_extract_lane(s, 1)],
                                        table[wasm_u16x8_extract_lane(s, 2)], table[wasm_u16x8_extract_lane(s, 3)],
                                        table[wasm_u16x8_extract_lane(s, 4)], table[wasm_u16x8_extract_lane(s, 5)],
                                        table[wasm_u16x8_extract_lane(s, 6)], table[wasm_u16x8_extract_lane(s, 7)]));
    }
    for (; i < n; ++i) p[i] = table[p[i]];
}
