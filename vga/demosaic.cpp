// Demosaic of the white-balanced 16-bit mosaic into Y/Cb/Cr planes: luma per
// pixel from a sliding 2x2 window (red interpolated bilinearly away from the
// last two rows and columns), then one Cb/Cr pair per 2x2 block, scaled by a
// gain that depends on the block's luma.

#include "vga/demosaic.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "maths/rounded_pow.h"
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

void demosaic_chroma_block_estimated(const uint16_t* in, const uint16_t* luma, size_t W, size_t H, size_t i, size_t j,
                                     const PowerLaw& gain, uint16_t* cb, uint16_t* cr) {
    const ChromaTerms t = chroma_terms(in, luma, W, H, i, j);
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
    const PowerLaw& gain = chroma_gain_law();
    for (size_t y = 0; y < H; ++y) demosaic_luma_span(wcd.data(), W, H, y, 0, W, luma + y * W);
    for (size_t i = 0; i < H / 2; ++i) {
        for (size_t j = 0; j < W / 2; ++j) demosaic_chroma_block_estimated(wcd.data(), luma, W, H, i, j, gain, cb, cr);
    }
}

void vga_demosaic(std::span<const uint16_t> wcd, int16_t width, int16_t height, std::span<uint16_t> ycc) {
    vga_kernels().demosaic(wcd, width, height, ycc);
}
