// Demosaic of the white-balanced 16-bit mosaic into Y/Cb/Cr planes: luma per
// pixel from a sliding 2x2 window (red interpolated bilinearly away from the
// last two rows and columns), then one Cb/Cr pair per 2x2 block, scaled by a
// gain that depends on the block's luma.

#include "vga/demosaic.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "maths/rounded_pow.h"
#include "platform/lanes.h"
#include "vga/kernels.h"
#include "vga/power_tables.h"

namespace {

constexpr int32_t kBias = 32768;

// Truncates toward zero; values beyond int32 saturate and NaN gives 0, so the
// conversion is defined for every input.
int32_t trunc_to_int32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    if (v <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint16_t clamp_u16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

}  // namespace

int32_t vga_luma(double r, double g, double b) {
    // Summed in exactly this order: the last bit decides the truncated value.
    const double y = (0.299 * r + 0.587 * g) + 0.114 * b;
    return trunc_to_int32(y);
}

int32_t vga_average4(int32_t a, int32_t b, int32_t c, int32_t d) {
    // 64-bit sum: the same result as 32 bits wherever those do not overflow.
    const int64_t sum = int64_t{a} + int64_t{b} + int64_t{c} + int64_t{d} + 3;
    return static_cast<int32_t>(sum / 4);
}

void demosaic_luma_span(const uint16_t* in, size_t W, size_t H, size_t y, size_t x_begin, size_t x_end,
                        uint16_t* out_row) {
    // The window whose top-left corner is (wy, wx).
    const size_t wy = std::min(y, H - 2);
    const size_t odd_row = wy & 1;
    const uint16_t* const red_row = in + (wy + odd_row) * W;
    const uint16_t* const blue_row = in + (wy + 1 - odd_row) * W;
    const bool interior_row = y + 2 < H;
    // The other red row on the window's side: below a top-row red, above a
    // bottom-row one. Only read for interior rows, where it lies inside.
    const uint16_t* const red_row2 = interior_row ? (odd_row ? red_row - 2 * W : red_row + 2 * W) : red_row;
    for (size_t x = x_begin; x < x_end; ++x) {
        const size_t wx = std::min(x, W - 2);
        const size_t odd_col = wx & 1;
        const size_t rx = wx + odd_col;
        const size_t bx = wx + 1 - odd_col;
        const int32_t g = (int32_t{red_row[bx]} + int32_t{blue_row[rx]}) / 2;
        const int32_t b = blue_row[bx];
        int32_t r;
        if (interior_row && x + 2 < W) {
            const size_t rx2 = odd_col ? rx - 2 : rx + 2;
            r = (9 * int32_t{red_row[rx]} + 3 * int32_t{red_row[rx2]} + 3 * int32_t{red_row2[rx]} +
                 int32_t{red_row2[rx2]}) /
                16;
        } else {
            r = red_row[rx];
        }
        out_row[x] = clamp_u16(vga_luma(r, g, b));
    }
}

namespace {

// The integer parts of a block's chroma: its luma Ya and the differences Cb0
// and Cr0. The last block row and column repeat their own samples where the
// next block would be.
struct ChromaTerms {
    int32_t ya, cb0, cr0;
};

ChromaTerms chroma_terms(const uint16_t* in, const uint16_t* luma, size_t W, size_t H, size_t i, size_t j) {
    const auto S = [&](size_t y, size_t x) -> int32_t { return in[y * W + x]; };
    const auto Y = [&](size_t y, size_t x) -> int32_t { return luma[y * W + x]; };
    const size_t y0 = 2 * i;
    const size_t x0 = 2 * j;
    const size_t down = i + 1 < H / 2 ? 1 : 0;
    const size_t right = j + 1 < W / 2 ? 1 : 0;
    const int32_t ya = vga_average4(Y(y0, x0), Y(y0, x0 + right), Y(y0 + down, x0), Y(y0 + down, x0 + right));
    const int32_t cb0 = (S(y0 + 1, x0 + 1) - ya) / 2;
    const int32_t ra =
        vga_average4(S(y0, x0), S(y0, x0 + 2 * right), S(y0 + 2 * down, x0), S(y0 + 2 * down, x0 + 2 * right));
    const int32_t cr0 = trunc_to_int32(static_cast<double>(ra - ya) / kCrDivisor);
    return {ya, cb0, cr0};
}

uint16_t stored_chroma(double gained) { return clamp_u16(int64_t{trunc_to_int32(gained)} + kBias); }

void store_block(size_t W, size_t i, size_t j, uint16_t cb_out, uint16_t cr_out, uint16_t* cb, uint16_t* cr) {
    for (size_t dy = 0; dy < 2; ++dy) {
        const size_t k = (2 * i + dy) * W + 2 * j;
        cb[k] = cb_out;
        cb[k + 1] = cb_out;
        cr[k] = cr_out;
        cr[k + 1] = cr_out;
    }
}

// The gain applied exactly as the scalar form has it.
void store_exact(const ChromaTerms& t, size_t W, size_t i, size_t j, uint16_t* cb, uint16_t* cr) {
    double cb_diff = t.cb0;
    double cr_diff = t.cr0;
    if (t.ya != 0) {
        const double yad = t.ya;
        const double p = rounded_pow(yad / kChromaRef, kChromaExponent);
        cb_diff = ((t.cb0 * p) / yad) * kChromaRef;
        cr_diff = ((t.cr0 / yad) * p) * kChromaRef;
    }
    store_block(W, i, j, stored_chroma(cb_diff), stored_chroma(cr_diff), cb, cr);
}

}  // namespace

void demosaic_chroma_block(const uint16_t* in, const uint16_t* luma, size_t W, size_t H, size_t i, size_t j,
                           uint16_t* cb, uint16_t* cr) {
    store_exact(chroma_terms(in, luma, W, H, i, j), W, i, j, cb, cr);
}

namespace {

// The block's values from the gain's estimate, exact where it cannot decide.
[[gnu::always_inline]] inline void store_estimated(const ChromaTerms& t, size_t W, size_t i, size_t j,
                                                   const PowerLaw& gain, uint16_t* cb, uint16_t* cr) {
    if (t.ya != 0) {
        // The exact result lies within margin of the estimate; where both ends
        // of that interval store the same value, that value is the exact one.
        const double g = gain.estimate(static_cast<uint32_t>(t.ya));
        const double cb_est = t.cb0 * g;
        const double cr_est = t.cr0 * g;
        const double cb_margin = std::fabs(cb_est) * (kPowerEstimateError * 16.0);
        const double cr_margin = std::fabs(cr_est) * (kPowerEstimateError * 16.0);
        const uint16_t cb_out = stored_chroma(cb_est + cb_margin);
        const uint16_t cr_out = stored_chroma(cr_est + cr_margin);
        if (cb_out != stored_chroma(cb_est - cb_margin) || cr_out != stored_chroma(cr_est - cr_margin)) {
            store_exact(t, W, i, j, cb, cr);
            return;
        }
        store_block(W, i, j, cb_out, cr_out, cb, cr);
        return;
    }
    store_block(W, i, j, stored_chroma(t.cb0), stored_chroma(t.cr0), cb, cr);
}

// chroma_terms of a block with a block row below and a block column to the
// right (i + 1 < H / 2, j + 1 < W / 2): every sample it reads lies inside.
[[gnu::always_inline]] inline ChromaTerms interior_chroma_terms(const uint16_t* in, const uint16_t* luma, size_t W,
                                                                size_t i, size_t j) {
    const size_t k = 2 * i * W + 2 * j;
    const uint16_t* const y = luma + k;
    const uint16_t* const s = in + k;
    // Sums of four samples and 3 stay far inside 32 bits: vga_average4's value.
    const int32_t ya = (int32_t{y[0]} + int32_t{y[1]} + int32_t{y[W]} + int32_t{y[W + 1]} + 3) / 4;
    const int32_t cb0 = (int32_t{s[W + 1]} - ya) / 2;
    const int32_t ra = (int32_t{s[0]} + int32_t{s[2]} + int32_t{s[2 * W]} + int32_t{s[2 * W + 2]} + 3) / 4;
    const int32_t cr0 = trunc_to_int32(static_cast<double>(ra - ya) / kCrDivisor);
    return {ya, cb0, cr0};
}

// Cb and Cr of the L interior blocks (i, j) to (i, j + L - 1), each lane
// running PowerLaw::estimate's and store_estimated's operations in their
// order (the anchors read per lane); a lane the estimate cannot decide, or of
// luma 0, takes the exact form. Decided lanes agree before the clamp, which
// store_estimated asks only after it: a lane that agrees only then goes the
// exact way, to the same value.
template <size_t L>
[[gnu::always_inline]] inline void chroma_blocks_portable(const uint16_t* in, const uint16_t* luma, size_t W, size_t H,
                                                          size_t i, size_t j, const PowerLaw& gain, uint16_t* cb,
                                                          uint16_t* cr) {
    using I = Lanes<int32_t, L>;
    using D = Lanes<double, L>;
    I ya{}, cb0{}, cr0{};
    D at{}, inverse{}, anchor{};
    for (size_t l = 0; l < L; ++l) {
        const ChromaTerms t = interior_chroma_terms(in, luma, W, i, j + l);
        ya[l] = t.ya;
        cb0[l] = t.cb0;
        cr0[l] = t.cr0;
        const uint32_t v = t.ya != 0 ? static_cast<uint32_t>(t.ya) : 1;  // a luma of 0 is left undecided below
        const uint32_t k = PowerLaw::index(v);
        at[l] = gain.at[k];
        inverse[l] = gain.inverse[k];
        anchor[l] = static_cast<double>(PowerLaw::anchor(v));
    }
    const D v = __builtin_convertvector(ya, D);
    const D d = (v - anchor) * inverse;
    const D series = 1.0 + d * (gain.b1 + d * (gain.b2 + d * (gain.b3 + d * (gain.b4 + d * (gain.b5 + d * gain.b6)))));
    const D g = at * series;
    const D cb_est = __builtin_convertvector(cb0, D) * g;
    const D cr_est = __builtin_convertvector(cr0, D) * g;
    // |est| x margin; the estimates stay far inside 32 bits (|Cb0|, |Cr0| < 2^16,
    // gains below 2^11), so the conversions truncate as trunc_to_int32 does.
    const D cb_margin = (cb_est < 0.0 ? -cb_est : cb_est) * (kPowerEstimateError * 16.0);
    const D cr_margin = (cr_est < 0.0 ? -cr_est : cr_est) * (kPowerEstimateError * 16.0);
    const I cb_high = __builtin_convertvector(cb_est + cb_margin, I);
    const I cr_high = __builtin_convertvector(cr_est + cr_margin, I);
    const I sure = (cb_high == __builtin_convertvector(cb_est - cb_margin, I)) &
                   (cr_high == __builtin_convertvector(cr_est - cr_margin, I)) & (ya != 0);
    I cb_out = cb_high + kBias;
    I cr_out = cr_high + kBias;
    cb_out = cb_out < 0 ? 0 : cb_out;
    cb_out = cb_out > 65535 ? 65535 : cb_out;
    cr_out = cr_out < 0 ? 0 : cr_out;
    cr_out = cr_out > 65535 ? 65535 : cr_out;
    for (size_t l = 0; l < L; ++l) {
        if (sure[l] != 0) {
            store_block(W, i, j + l, static_cast<uint16_t>(cb_out[l]), static_cast<uint16_t>(cr_out[l]), cb, cr);
        } else {
            demosaic_chroma_block(in, luma, W, H, i, j + l, cb, cr);
        }
    }
}

// The luma of pixels [x, x + 2 L) of an interior row, L pixel pairs as lanes
// of two samples: the even pixel takes its red from its pair's own column,
// the odd one from the next pair's, and each lane does the scalar form's
// double operations in its order. Reads 2 L + 2 samples from x (x even).
template <size_t L>
[[gnu::always_inline]] inline void luma_pairs(const uint16_t* red_row, const uint16_t* blue_row,
                                              const uint16_t* red_row2, size_t x, uint16_t* out_row) {
    using U = Lanes<uint32_t, L>;
    using I = Lanes<int32_t, L>;
    using D = Lanes<double, L>;
    constexpr unsigned k0 = kFirstOfPair, k1 = kSecondOfPair;
    U r0, r2, s0, s2, b0, b2;
    load_lanes(r0, red_row + x);
    load_lanes(r2, red_row + x + 2);
    load_lanes(s0, red_row2 + x);
    load_lanes(s2, red_row2 + x + 2);
    load_lanes(b0, blue_row + x);
    load_lanes(b2, blue_row + x + 2);
    const I a = __builtin_convertvector((r0 >> k0) & 0xFFFFU, I);
    const I green_r = __builtin_convertvector((r0 >> k1) & 0xFFFFU, I);
    const I c = __builtin_convertvector((r2 >> k0) & 0xFFFFU, I);
    const I a2 = __builtin_convertvector((s0 >> k0) & 0xFFFFU, I);
    const I c2 = __builtin_convertvector((s2 >> k0) & 0xFFFFU, I);
    const I green_b_even = __builtin_convertvector((b0 >> k0) & 0xFFFFU, I);
    const I blue = __builtin_convertvector((b0 >> k1) & 0xFFFFU, I);
    const I green_b_odd = __builtin_convertvector((b2 >> k0) & 0xFFFFU, I);
    // Non-negative sums below 2^20: the shifts are the scalar form's divisions.
    const I red_even = ((a << 3) + a + (c << 1) + c + (a2 << 1) + a2 + c2) >> 4;
    const I red_odd = ((c << 3) + c + (a << 1) + a + (c2 << 1) + c2 + a2) >> 4;
    const I g_even = (green_r + green_b_even) >> 1;
    const I g_odd = (green_r + green_b_odd) >> 1;
    const D b = __builtin_convertvector(blue, D);
    const D y_even =
        (0.299 * __builtin_convertvector(red_even, D) + 0.587 * __builtin_convertvector(g_even, D)) + 0.114 * b;
    const D y_odd =
        (0.299 * __builtin_convertvector(red_odd, D) + 0.587 * __builtin_convertvector(g_odd, D)) + 0.114 * b;
    // Luma stays at most 65535 for 16-bit inputs: no clamp.
    const U even = __builtin_convertvector(__builtin_convertvector(y_even, I), U);
    const U odd = __builtin_convertvector(__builtin_convertvector(y_odd, I), U);
    store_lanes(out_row + x, U{(even << k0) | (odd << k1)});
}

// The luma of row y: interior rows (y + 2 < H, W even and at least 2 L + 4)
// in steps of 2 L pixels, the last step overlapping the one before, the last
// two columns and every other row by the scalar form.
void luma_row_portable(const uint16_t* in, size_t W, size_t H, size_t y, uint16_t* out_row) {
    constexpr size_t L = 4;
    constexpr size_t kReach = 2 * L + 2;
    if (y + 2 >= H || W % 2 != 0 || W < kReach + 2) {
        demosaic_luma_span(in, W, H, y, 0, W, out_row);
        return;
    }
    const size_t odd_row = y & 1;
    const uint16_t* const red_row = in + (y + odd_row) * W;
    const uint16_t* const blue_row = in + (y + 1 - odd_row) * W;
    const uint16_t* const red_row2 = odd_row ? red_row - 2 * W : red_row + 2 * W;
    for (size_t x = 0; x + kReach <= W; x += 2 * L) luma_pairs<L>(red_row, blue_row, red_row2, x, out_row);
    luma_pairs<L>(red_row, blue_row, red_row2, W - kReach, out_row);
    demosaic_luma_span(in, W, H, y, W - 2, W, out_row);
}

}  // namespace

void demosaic_chroma_block_estimated(const uint16_t* in, const uint16_t* luma, size_t W, size_t H, size_t i, size_t j,
                                     const PowerLaw& gain, uint16_t* cb, uint16_t* cr) {
    store_estimated(chroma_terms(in, luma, W, H, i, j), W, i, j, gain, cb, cr);
}

void vga_demosaic_reference(std::span<const uint16_t> wcd, int16_t width, int16_t height, std::span<uint16_t> ycc) {
    if (width < 2 || height < 2) return;
    const auto W = static_cast<size_t>(width);
    const auto H = static_cast<size_t>(height);
    const size_t n = W * H;
    if (wcd.size() < n || ycc.size() < 3 * n) return;
    uint16_t* const luma = ycc.data();
    uint16_t* const cb = luma + n;
    uint16_t* const cr = cb + n;

    // Pass 1: luma per pixel. Pass 2 reads the finished plane: one Cb/Cr pair
    // per 2x2 block.
    for (size_t y = 0; y < H; ++y) demosaic_luma_span(wcd.data(), W, H, y, 0, W, luma + y * W);
    for (size_t i = 0; i < H / 2; ++i) {
        for (size_t j = 0; j < W / 2; ++j) demosaic_chroma_block(wcd.data(), luma, W, H, i, j, cb, cr);
    }
}

void vga_demosaic_scalar(std::span<const uint16_t> wcd, int16_t width, int16_t height, std::span<uint16_t> ycc) {
    if (width < 2 || height < 2) return;
    const auto W = static_cast<size_t>(width);
    const auto H = static_cast<size_t>(height);
    const size_t n = W * H;
    if (wcd.size() < n || ycc.size() < 3 * n) return;
    uint16_t* const luma = ycc.data();
    uint16_t* const cb = luma + n;
    uint16_t* const cr = cb + n;
    const uint16_t* const in = wcd.data();
    const PowerLaw& gain = chroma_gain_law();
    // Row by row: a block row's chroma reads only the luma of its own two
    // rows, so it follows them while they are still in the first-level cache.
    const size_t blocks_down = H / 2;
    const size_t blocks_across = W / 2;
    for (size_t i = 0; i < blocks_down; ++i) {
        luma_row_portable(in, W, H, 2 * i, luma + 2 * i * W);
        luma_row_portable(in, W, H, 2 * i + 1, luma + (2 * i + 1) * W);
        if (i + 1 < blocks_down) {
            constexpr size_t L = 4;
            size_t j = 0;
            for (; j + L + 1 <= blocks_across; j += L) chroma_blocks_portable<L>(in, luma, W, H, i, j, gain, cb, cr);
            for (; j + 1 < blocks_across; ++j) {
                store_estimated(interior_chroma_terms(in, luma, W, i, j), W, i, j, gain, cb, cr);
            }
            demosaic_chroma_block_estimated(in, luma, W, H, i, blocks_across - 1, gain, cb, cr);
        } else {
            for (size_t j = 0; j < blocks_across; ++j)
                demosaic_chroma_block_estimated(in, luma, W, H, i, j, gain, cb, cr);
        }
    }
    if (H % 2 != 0) luma_row_portable(in, W, H, H - 1, luma + (H - 1) * W);
}

void vga_demosaic(std::span<const uint16_t> wcd, int16_t width, int16_t height, std::span<uint16_t> ycc) {
    vga_kernels().demosaic(wcd, width, height, ycc);
}
