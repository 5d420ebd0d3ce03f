// WebAssembly SIMD128 demosaic: the luma of interior rows eight pixels at a
// time, each lane doing the scalar form's double operations in the same order
// so its bits match; the chroma of interior blocks four at a time from the
// gain's estimate, looked up in a table. A block whose stored value the
// estimate cannot decide, and the frame's last rows and columns, go through
// the scalar pieces.

#include <wasm_simd128.h>

#include <array>

#include "platform/fork_guard.h"
#include "vga/demosaic.h"
#include "vga/power_tables.h"
#include "vga/wasm/simd128_kernels.h"

namespace {

v128_t load8(const uint16_t* p) { return wasm_v128_load(p); }

// Lanes 2 and 3 of v in lanes 0 and 1, for the conversions that read the low half.
v128_t high_half(v128_t v) { return wasm_i32x4_shuffle(v, v, 2, 3, 0, 1); }

// Two doubles' truncations in lanes 0 and 1 of the one, 2 and 3 of the other,
// joined. Every value truncated here is below 2^31 in magnitude (a luma below
// 2^16; a gained chroma difference below 2^16 times a gain below 2^11), so a
// truncated value shifted by 1.5 x 2^52 leaves its integer, two's complement,
// in its low 32 bits: cheaper than the saturating conversion.
v128_t join_truncated(v128_t lo, v128_t hi) {
    const v128_t magic = wasm_f64x2_splat(6755399441055744.0);
    return wasm_i32x4_shuffle(wasm_f64x2_add(wasm_f64x2_trunc(lo), magic), wasm_f64x2_add(wasm_f64x2_trunc(hi), magic),
                              0, 2, 4, 6);
}

// Luma of two pixels from their integer red, green and blue (in lanes 0 and 1).
v128_t luma2(v128_t r, v128_t g, v128_t b) {
    const v128_t rg = wasm_f64x2_add(wasm_f64x2_mul(wasm_f64x2_splat(0.299), wasm_f64x2_convert_low_i32x4(r)),
                                     wasm_f64x2_mul(wasm_f64x2_splat(0.587), wasm_f64x2_convert_low_i32x4(g)));
    return wasm_f64x2_add(rg, wasm_f64x2_mul(wasm_f64x2_splat(0.114), wasm_f64x2_convert_low_i32x4(b)));
}

v128_t luma4(v128_t r, v128_t g, v128_t b) {
    return join_truncated(luma2(r, g, b), luma2(high_half(r), high_half(g), high_half(b)));
}

// Luma of pixels [x, x + 8) of an interior row (x even, x + 10 <= W, so every
// pixel interpolates its red). Lane q covers the pixel pair x + 2q, x + 2q + 1:
// the even pixel takes its red from the pair's own column, the odd one from
// the next pair's. red_row2 is the other red row on the window's side.
v128_t luma_step(const uint16_t* red_row, const uint16_t* blue_row, const uint16_t* red_row2, size_t x) {
    const v128_t low = wasm_i32x4_splat(0xFFFF);
    const v128_t r0 = load8(red_row + x);
    const v128_t a = wasm_v128_and(r0, low);
    const v128_t green_r = wasm_u32x4_shr(r0, 16);
    const v128_t c = wasm_v128_and(load8(red_row + x + 2), low);
    const v128_t a2 = wasm_v128_and(load8(red_row2 + x), low);
    const v128_t c2 = wasm_v128_and(load8(red_row2 + x + 2), low);
    const v128_t b0 = load8(blue_row + x);
    const v128_t green_b_even = wasm_v128_and(b0, low);
    const v128_t blue = wasm_u32x4_shr(b0, 16);
    const v128_t green_b_odd = wasm_v128_and(load8(blue_row + x + 2), low);

    const v128_t three = wasm_i32x4_splat(3);
    const v128_t nine = wasm_i32x4_splat(9);
    const v128_t red_even =
        wasm_u32x4_shr(wasm_i32x4_add(wasm_i32x4_add(wasm_i32x4_mul(nine, a), wasm_i32x4_mul(three, c)),
                                      wasm_i32x4_add(wasm_i32x4_mul(three, a2), c2)),
                       4);
    const v128_t red_odd =
        wasm_u32x4_shr(wasm_i32x4_add(wasm_i32x4_add(wasm_i32x4_mul(nine, c), wasm_i32x4_mul(three, a)),
                                      wasm_i32x4_add(wasm_i32x4_mul(three, c2), a2)),
                       4);
    const v128_t g_even = wasm_u32x4_shr(wasm_i32x4_add(green_r, green_b_even), 1);
    const v128_t g_odd = wasm_u32x4_shr(wasm_i32x4_add(green_r, green_b_odd), 1);

    // Luma stays below 65535 for 16-bit inputs, so no clamp is needed.
    const v128_t y_even = luma4(red_even, g_even, blue);
    const v128_t y_odd = luma4(red_odd, g_odd, blue);
    return wasm_v128_or(y_even, wasm_i32x4_shl(y_odd, 16));
}

// Luma of row y. A step covers 8 pixels and reads 10 samples from its first
// column on; the last step overlaps the one before so that the row is covered
// up to its last two pixels. The last two rows, and frames too narrow for one
// step, take the scalar path.
void luma_row(const uint16_t* in, size_t W, size_t H, size_t y, uint16_t* luma) {
    size_t done = 0;
    if (y + 2 < H && W >= 10) {
        const size_t odd_row = y & 1;
        const uint16_t* const red_row = in + (y + odd_row) * W;
        const uint16_t* const blue_row = in + (y + 1 - odd_row) * W;
        const uint16_t* const red_row2 = odd_row ? red_row - 2 * W : red_row + 2 * W;
        uint16_t* const out = luma + y * W;
        for (size_t x = 0; x + 10 <= W; x += 8) wasm_v128_store(out + x, luma_step(red_row, blue_row, red_row2, x));
        wasm_v128_store(out + W - 10, luma_step(red_row, blue_row, red_row2, W - 10));
        done = W - 2;
    }
    demosaic_luma_span(in, W, H, y, done, W, luma + y * W);
}

// Cr0 of a block: trunc((Ra - Ya) / 1.6) equals trunc(5 (Ra - Ya) / 8) for
// every difference two 16-bit averages can have (the checker tries them all),
// so it stays in integers: 5x, raised by 7 when negative, shifted by 3.
v128_t cr_difference(v128_t diff) {
    const v128_t five = wasm_i32x4_add(wasm_i32x4_shl(diff, 2), diff);
    return wasm_i32x4_shr(wasm_i32x4_add(five, wasm_v128_and(wasm_i32x4_shr(five, 31), wasm_i32x4_splat(7))), 3);
}

// The gain's estimate (PowerLaw::estimate) for every block luma, made on first
// use: a lookup costs less than the series. Entry 0 is unused (a block of luma
// 0 keeps its differences ungained and takes the scalar path).
using GainTable = std::array<double, 65536>;

const GainTable& gain_table() {
    return platform::built_once<GainTable>([] {
        GainTable table{};
        const PowerLaw& law = chroma_gain_law();
        for (uint32_t v = 1; v < 65536; ++v) table[v] = law.estimate(v);
        return table;
    });
}

// The gain's estimate for four block lumas, two lanes to a vector.
void gain_estimate(const GainTable& table, v128_t ya, v128_t& gain_lo, v128_t& gain_hi) {
    gain_lo = wasm_f64x2_make(table[wasm_u32x4_extract_lane(ya, 0)], table[wasm_u32x4_extract_lane(ya, 1)]);
    gain_hi = wasm_f64x2_make(table[wasm_u32x4_extract_lane(ya, 2)], table[wasm_u32x4_extract_lane(ya, 3)]);
}

// The exact result lies within a margin of the estimate; where both ends of
// that interval truncate to the same integer, the stored value (that integer
// plus the bias, clamped to 16 bits) is the exact one. Returns the lanes
// decided (all ones) and their values in out.
v128_t decide_chroma(v128_t est_lo, v128_t est_hi, v128_t& out) {
    const v128_t error = wasm_f64x2_splat(kPowerEstimateError * 16.0);
    const v128_t margin_lo = wasm_f64x2_mul(wasm_f64x2_abs(est_lo), error);
    const v128_t margin_hi = wasm_f64x2_mul(wasm_f64x2_abs(est_hi), error);
    const v128_t high = join_truncated(wasm_f64x2_add(est_lo, margin_lo), wasm_f64x2_add(est_hi, margin_hi));
    const v128_t low = join_truncated(wasm_f64x2_sub(est_lo, margin_lo), wasm_f64x2_sub(est_hi, margin_hi));
    const v128_t biased = wasm_i32x4_add(high, wasm_i32x4_splat(32768));
    out = wasm_i32x4_max(wasm_i32x4_min(biased, wasm_i32x4_splat(65535)), wasm_i32x4_splat(0));
    return wasm_i32x4_eq(low, high);
}

// Cb and Cr of the four interior blocks (2i, 2j) to (2i, 2j + 6): 2j + 10 <= W
// and 2i + 4 <= H, so every neighbour the blocks read lies inside.
void chroma_blocks(const uint16_t* in, const uint16_t* luma, size_t W, size_t H, size_t i, size_t j,
                   const GainTable& gains, uint16_t* cb, uint16_t* cr) {
    const v128_t low = wasm_i32x4_splat(0xFFFF);
    const v128_t three = wasm_i32x4_splat(3);
    const size_t top = 2 * i * W + 2 * j;
    const v128_t y_top = load8(luma + top);
    const v128_t y_bottom = load8(luma + top + W);
    const v128_t ya = wasm_u32x4_shr(
        wasm_i32x4_add(wasm_i32x4_add(wasm_i32x4_add(wasm_v128_and(y_top, low), wasm_u32x4_shr(y_top, 16)),
                                      wasm_i32x4_add(wasm_v128_and(y_bottom, low), wasm_u32x4_shr(y_bottom, 16))),
                       three),
        2);
    const v128_t blue = wasm_u32x4_shr(load8(in + top + W), 16);
    const v128_t blue_diff = wasm_i32x4_sub(blue, ya);
    // Halved toward zero: a negative difference is raised by one first.
    const v128_t cb0 = wasm_i32x4_shr(wasm_i32x4_add(blue_diff, wasm_u32x4_shr(blue_diff, 31)), 1);
    const v128_t ra = wasm_u32x4_shr(
        wasm_i32x4_add(
            wasm_i32x4_add(wasm_i32x4_add(wasm_v128_and(load8(in + top), low), wasm_v128_and(load8(in + top + 2), low)),
                           wasm_i32x4_add(wasm_v128_and(load8(in + top + 2 * W), low),
                                          wasm_v128_and(load8(in + top + 2 * W + 2), low))),
            three),
        2);
    const v128_t cr0 = cr_difference(wasm_i32x4_sub(ra, ya));

    v128_t gain_lo, gain_hi;
    gain_estimate(gains, ya, gain_lo, gain_hi);
    v128_t cb_out, cr_out;
    const v128_t cb_sure = decide_chroma(wasm_f64x2_mul(wasm_f64x2_convert_low_i32x4(cb0), gain_lo),
                                         wasm_f64x2_mul(wasm_f64x2_convert_low_i32x4(high_half(cb0)), gain_hi), cb_out);
    const v128_t cr_sure = decide_chroma(wasm_f64x2_mul(wasm_f64x2_convert_low_i32x4(cr0), gain_lo),
                                         wasm_f64x2_mul(wasm_f64x2_convert_low_i32x4(high_half(cr0)), gain_hi), cr_out);
    // Blocks of Ya = 0 keep Cb0 and Cr0 ungained; they are left to the scalar path.
    const v128_t lit = wasm_v128_not(wasm_i32x4_eq(ya, wasm_i32x4_splat(0)));
    const v128_t sure = wasm_v128_and(lit, wasm_v128_and(cb_sure, cr_sure));

    // Each value twice over, in block order.
    const v128_t cb_packed = wasm_u16x8_narrow_i32x4(cb_out, cb_out);
    const v128_t cr_packed = wasm_u16x8_narrow_i32x4(cr_out, cr_out);
    const v128_t cb_pairs = wasm_i16x8_shuffle(cb_packed, cb_packed, 0, 0, 1, 1, 2, 2, 3, 3);
    const v128_t cr_pairs = wasm_i16x8_shuffle(cr_packed, cr_packed, 0, 0, 1, 1, 2, 2, 3, 3);
    wasm_v128_store(cb + top, cb_pairs);
    wasm_v128_store(cb + top + W, cb_pairs);
    wasm_v128_store(cr + top, cr_pairs);
    wasm_v128_store(cr + top + W, cr_pairs);

    const uint32_t undecided = ~wasm_i32x4_bitmask(sure) & 0xF;
    for (size_t lane = 0; undecided != 0 && lane < 4; ++lane) {
        if ((undecided >> lane) & 1) demosaic_chroma_block(in, luma, W, H, i, j + lane, cb, cr);
    }
}

// Cb and Cr of block row i. Four blocks read 10 samples across from their first
// column; the last group overlaps the one before, and the last block row and
// column take the scalar path.
void chroma_row(const uint16_t* in, const uint16_t* luma, size_t W, size_t H, size_t i, const PowerLaw& law,
                uint16_t* cb, uint16_t* cr) {
    const size_t blocks_across = W / 2;
    size_t j = 0;
    if (i + 1 < H / 2 && W >= 10) {
        const GainTable& gains = gain_table();
        for (; 2 * j + 10 <= W; j += 4) chroma_blocks(in, luma, W, H, i, j, gains, cb, cr);
        chroma_blocks(in, luma, W, H, i, (W - 10) / 2, gains, cb, cr);
        j = blocks_across - 1;
    }
    for (; j < blocks_across; ++j) demosaic_chroma_block_estimated(in, luma, W, H, i, j, law, cb, cr);
}

}  // namespace

void vga_demosaic_simd128(std::span<const uint16_t> wcd, int16_t width, int16_t height, std::span<uint16_t> ycc) {
    if (width < 2 || height < 2) return;
    const auto W = static_cast<size_t>(width);
    const auto H = static_cast<size_t>(height);
    const size_t n = W * H;
    if (wcd.size() < n || ycc.size() < 3 * n) return;
    const uint16_t* const in = wcd.data();
    uint16_t* const luma = ycc.data();
    uint16_t* const cb = luma + n;
    uint16_t* const cr = cb + n;

    // Row by row: a block row's chroma reads only the luma of its own two
    // rows, so it follows them while they are still in the cache.
    const PowerLaw& law = chroma_gain_law();
    const size_t blocks_down = H / 2;
    for (size_t i = 0; i < blocks_down; ++i) {
        luma_row(in, W, H, 2 * i, luma);
        luma_row(in, W, H, 2 * i + 1, luma);
        chroma_row(in, luma, W, H, i, law, cb, cr);
    }
    if (H % 2 != 0) luma_row(in, W, H, H - 1, luma);
}
