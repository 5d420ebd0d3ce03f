// AVX2 demosaic: the luma of interior rows sixteen pixels at a time, each lane
// doing the scalar form's double operations in the same order so its bits
// match; the chroma of every block row eight blocks at a time from the table
// of the gain's estimate. A block whose stored value the estimate cannot
// decide, the last block column and the luma of the last two rows go through
// the scalar pieces.

#include <immintrin.h>

#include "vga/chroma_gain_table.h"
#include "vga/demosaic.h"
#include "vga/power_tables.h"
#include "vga/x86/x86_kernels.h"

namespace {

// Luma of four pixels from their integer red, green and blue, truncated.
__attribute__((target("avx2"), always_inline)) inline __m128i luma4(__m128i r, __m128i g, __m128i b) {
    const __m256d y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.299), _mm256_cvtepi32_pd(r)),
                                                  _mm256_mul_pd(_mm256_set1_pd(0.587), _mm256_cvtepi32_pd(g))),
                                    _mm256_mul_pd(_mm256_set1_pd(0.114), _mm256_cvtepi32_pd(b)));
    return _mm256_cvttpd_epi32(y);
}

__attribute__((target("avx2"), always_inline)) inline __m256i luma8(__m256i r, __m256i g, __m256i b) {
    const __m128i lo = luma4(_mm256_castsi256_si128(r), _mm256_castsi256_si128(g), _mm256_castsi256_si128(b));
    const __m128i hi =
        luma4(_mm256_extracti128_si256(r, 1), _mm256_extracti128_si256(g, 1), _mm256_extracti128_si256(b, 1));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

__attribute__((target("avx2"), always_inline)) inline __m256i load16(const uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The exact result lies within a margin of the estimate (the estimate's error
// and a few roundings); where both ends of that interval truncate to the same
// integer, the stored value (that integer plus the bias, clamped to 16 bits)
// is the exact one. Returns the lanes decided (all ones) and their values in
// out. Lanes that would only agree after the clamp count as undecided.
__attribute__((target("avx2"), always_inline)) inline __m128i decide_chroma(__m256d est, __m128i& out) {
    const __m256d size = _mm256_andnot_pd(_mm256_set1_pd(-0.0), est);
    const __m256d margin = _mm256_mul_pd(size, _mm256_set1_pd(kPowerEstimateError * 16.0));
    const __m128i high = _mm256_cvttpd_epi32(_mm256_add_pd(est, margin));
    const __m128i low = _mm256_cvttpd_epi32(_mm256_sub_pd(est, margin));
    const __m128i biased = _mm_add_epi32(high, _mm_set1_epi32(32768));
    out = _mm_max_epi32(_mm_min_epi32(biased, _mm_set1_epi32(65535)), _mm_setzero_si128());
    return _mm_cmpeq_epi32(low, high);
}

// The gain's estimate for four block lumas from the table of its values, read
// per lane as the anchors are.
__attribute__((target("avx2"), always_inline)) inline __m256d gain_of(const double* table, __m128i ya) {
    const auto k01 = static_cast<uint64_t>(_mm_cvtsi128_si64(ya));
    const auto k23 = static_cast<uint64_t>(_mm_extract_epi64(ya, 1));
    return _mm256_set_pd(table[k23 >> 32], table[k23 & 0xFFFFFFFF], table[k01 >> 32], table[k01 & 0xFFFFFFFF]);
}

// Luma of pixels [x, x + 16) of an interior row (x even, x + 18 <= W, so every
// pixel interpolates its red). red_row2 is the other red row on the window's
// side, as in the scalar form.
__attribute__((target("avx2"), always_inline)) inline __m256i luma_step_avx2(const uint16_t* red_row,
                                                                             const uint16_t* blue_row,
                                                                             const uint16_t* red_row2, size_t x) {
    const __m256i low = _mm256_set1_epi32(0xFFFF);

    // Lane q covers the pixel pair x + 2q, x + 2q + 1: the even pixel takes its
    // red from the pair's own column, the odd one from the next pair's.
    const __m256i r0 = load16(red_row + x);
    const __m256i a = _mm256_and_si256(r0, low);
    const __m256i green_r = _mm256_srli_epi32(r0, 16);
    const __m256i c = _mm256_and_si256(load16(red_row + x + 2), low);
    const __m256i a2 = _mm256_and_si256(load16(red_row2 + x), low);
    const __m256i c2 = _mm256_and_si256(load16(red_row2 + x + 2), low);
    const __m256i b0 = load16(blue_row + x);
    const __m256i green_b_even = _mm256_and_si256(b0, low);
    const __m256i blue = _mm256_srli_epi32(b0, 16);
    const __m256i green_b_odd = _mm256_and_si256(load16(blue_row + x + 2), low);

    const __m256i three = _mm256_set1_epi32(3);
    const __m256i nine = _mm256_set1_epi32(9);
    const __m256i red_even =
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(nine, a), _mm256_mullo_epi32(three, c)),
                                           _mm256_add_epi32(_mm256_mullo_epi32(three, a2), c2)),
                          4);
    const __m256i red_odd =
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(nine, c), _mm256_mullo_epi32(three, a)),
                                           _mm256_add_epi32(_mm256_mullo_epi32(three, c2), a2)),
                          4);
    const __m256i g_even = _mm256_srli_epi32(_mm256_add_epi32(green_r, green_b_even), 1);
    const __m256i g_odd = _mm256_srli_epi32(_mm256_add_epi32(green_r, green_b_odd), 1);

    // Luma stays below 65535 for 16-bit inputs, so no clamp is needed.
    const __m256i y_even = luma8(red_even, g_even, blue);
    const __m256i y_odd = luma8(red_odd, g_odd, blue);
    return _mm256_or_si256(y_even, _mm256_slli_epi32(y_odd, 16));
}

// Cr0 of a block: trunc((Ra - Ya) / 1.6) equals trunc(5 (Ra - Ya) / 8) for
// every difference two 16-bit averages can have (the checker tries them all),
// so it stays in integers: 5x, raised by 7 when negative, shifted by 3.
__attribute__((target("avx2"), always_inline)) inline __m256i cr_difference(__m256i diff) {
    const __m256i five = _mm256_add_epi32(_mm256_slli_epi32(diff, 2), diff);
    return _mm256_srai_epi32(
        _mm256_add_epi32(five, _mm256_and_si256(_mm256_srai_epi32(five, 31), _mm256_set1_epi32(7))), 3);
}

// Cb and Cr of four blocks as stored, from their gain, Ya, Cb0 and Cr0.
// Returns the lanes decided (all ones).
__attribute__((target("avx2"), always_inline)) inline __m128i chroma_values(__m256d gain, __m128i ya, __m128i cb0,
                                                                            __m128i cr0, __m128i& cb_out,
                                                                            __m128i& cr_out) {
    const __m256d cb_est = _mm256_mul_pd(_mm256_cvtepi32_pd(cb0), gain);
    const __m256d cr_est = _mm256_mul_pd(_mm256_cvtepi32_pd(cr0), gain);
    // Blocks of Ya = 0 keep Cb0 and Cr0 ungained; they are rare enough to be
    // left undecided for the scalar path.
    const __m128i lit = _mm_xor_si128(_mm_cmpeq_epi32(ya, _mm_setzero_si128()), _mm_set1_epi32(-1));
    return _mm_and_si128(lit, _mm_and_si128(decide_chroma(cb_est, cb_out), decide_chroma(cr_est, cr_out)));
}

// Cb and Cr of the eight blocks (2i, 2j) to (2i, 2j + 14), 2j + 18 <= W, whose
// lower neighbours lie `down` block rows below: one for an interior block row,
// none for the last, which repeats its own samples as the scalar form does.
__attribute__((target("avx2"), always_inline)) inline void chroma_blocks_avx2(const uint16_t* in, const uint16_t* luma,
                                                                              size_t W, size_t H, size_t i, size_t j,
                                                                              size_t down, uint16_t* cb, uint16_t* cr) {
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    const __m256i three = _mm256_set1_epi32(3);
    const size_t top = 2 * i * W + 2 * j;
    const __m256i y_top = load16(luma + top);
    const __m256i y_bottom = load16(luma + top + down * W);
    const __m256i ya = _mm256_srli_epi32(
        _mm256_add_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(y_top, low), _mm256_srli_epi32(y_top, 16)),
                             _mm256_add_epi32(_mm256_and_si256(y_bottom, low), _mm256_srli_epi32(y_bottom, 16))),
            three),
        2);
    const __m256i blue = _mm256_srli_epi32(load16(in + top + W), 16);
    const __m256i blue_diff = _mm256_sub_epi32(blue, ya);
    // Halved toward zero: a negative difference is raised by one first.
    const __m256i cb0 = _mm256_srai_epi32(_mm256_add_epi32(blue_diff, _mm256_srli_epi32(blue_diff, 31)), 1);
    const __m256i ra = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(load16(in + top), low),
                                                           _mm256_and_si256(load16(in + top + 2), low)),
                                          _mm256_add_epi32(_mm256_and_si256(load16(in + top + 2 * down * W), low),
                                                           _mm256_and_si256(load16(in + top + 2 * down * W + 2), low))),
                         three),
        2);
    const __m256i cr0 = cr_difference(_mm256_sub_epi32(ra, ya));

    __m128i cb_lo, cr_lo, cb_hi, cr_hi;
    const double* const gains = chroma_gain_table().data();
    const __m256d gain_lo = gain_of(gains, _mm256_castsi256_si128(ya));
    const __m256d gain_hi = gain_of(gains, _mm256_extracti128_si256(ya, 1));
    const __m128i sure_lo = chroma_values(gain_lo, _mm256_castsi256_si128(ya), _mm256_castsi256_si128(cb0),
                                          _mm256_castsi256_si128(cr0), cb_lo, cr_lo);
    const __m128i sure_hi = chroma_values(gain_hi, _mm256_extracti128_si256(ya, 1), _mm256_extracti128_si256(cb0, 1),
                                          _mm256_extracti128_si256(cr0, 1), cb_hi, cr_hi);
    // Each value twice over, in block order: pack and pair within each half.
    const __m256i cb_all = _mm256_inserti128_si256(_mm256_castsi128_si256(cb_lo), cb_hi, 1);
    const __m256i cr_all = _mm256_inserti128_si256(_mm256_castsi128_si256(cr_lo), cr_hi, 1);
    const __m256i cb_packed = _mm256_packus_epi32(cb_all, cb_all);
    const __m256i cr_packed = _mm256_packus_epi32(cr_all, cr_all);
    const __m256i cb_pairs = _mm256_unpacklo_epi16(cb_packed, cb_packed);
    const __m256i cr_pairs = _mm256_unpacklo_epi16(cr_packed, cr_packed);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb + top), cb_pairs);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb + top + W), cb_pairs);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr + top), cr_pairs);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr + top + W), cr_pairs);

    const int sure = _mm_movemask_ps(_mm_castsi128_ps(sure_lo)) | (_mm_movemask_ps(_mm_castsi128_ps(sure_hi)) << 4);
    const int undecided = ~sure & 0xFF;
    for (size_t lane = 0; undecided != 0 && lane < 8; ++lane) {
        if ((undecided >> lane) & 1) demosaic_chroma_block(in, luma, W, H, i, j + lane, cb, cr);
    }
}

__attribute__((target("avx2"), always_inline)) inline void store16(uint16_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Luma of row y. A vector step covers 16 pixels and reads 18 samples from its
// first column on; the last step overlaps the one before so that the row is
// covered up to its last two pixels. The last two rows, and frames too narrow
// for one step, take the scalar path.
__attribute__((target("avx2"))) void luma_row(const uint16_t* in, size_t W, size_t H, size_t y, uint16_t* luma) {
    size_t done = 0;
    if (y + 2 < H && W >= 18) {
        const size_t odd_row = y & 1;
        const uint16_t* const red_row = in + (y + odd_row) * W;
        const uint16_t* const blue_row = in + (y + 1 - odd_row) * W;
        const uint16_t* const red_row2 = odd_row ? red_row - 2 * W : red_row + 2 * W;
        uint16_t* const out = luma + y * W;
        for (size_t x = 0; x + 18 <= W; x += 16) store16(out + x, luma_step_avx2(red_row, blue_row, red_row2, x));
        store16(out + W - 18, luma_step_avx2(red_row, blue_row, red_row2, W - 18));
        done = W - 2;
    }
    demosaic_luma_span(in, W, H, y, done, W, luma + y * W);
}

// Both rows' steps are formed before either is stored, so that the loads and
// the blue's products are made once.
__attribute__((target("avx2"), always_inline)) inline void luma_pair_step(const uint16_t* red_top,
                                                                          const uint16_t* blue_row,
                                                                          const uint16_t* red_bottom, size_t x,
                                                                          uint16_t* out_top, uint16_t* out_bottom) {
    const __m256i top = luma_step_avx2(red_top, blue_row, red_bottom, x);
    const __m256i bottom = luma_step_avx2(red_bottom, blue_row, red_top, x);
    store16(out_top + x, top);
    store16(out_bottom + x, bottom);
}

// Luma of rows 2i and 2i + 1, both interior (2i + 4 <= H, W >= 18). They read
// the same three mosaic rows, the red ones in swapped roles, and share the
// blue.
__attribute__((target("avx2"))) void luma_row_pair(const uint16_t* in, size_t W, size_t H, size_t i, uint16_t* luma) {
    const uint16_t* const red_top = in + 2 * i * W;
    const uint16_t* const blue_row = red_top + W;
    const uint16_t* const red_bottom = blue_row + W;
    uint16_t* const out_top = luma + 2 * i * W;
    uint16_t* const out_bottom = out_top + W;
    for (size_t x = 0; x + 18 <= W; x += 16) luma_pair_step(red_top, blue_row, red_bottom, x, out_top, out_bottom);
    luma_pair_step(red_top, blue_row, red_bottom, W - 18, out_top, out_bottom);
    demosaic_luma_span(in, W, H, 2 * i, W - 2, W, out_top);
    demosaic_luma_span(in, W, H, 2 * i + 1, W - 2, W, out_bottom);
}

// Cb and Cr of block row i. Eight blocks read 18 samples across from their
// first column; the last group overlaps the one before, and the last block
// column takes the scalar path.
__attribute__((target("avx2"))) void chroma_row(const uint16_t* in, const uint16_t* luma, size_t W, size_t H, size_t i,
                                                const PowerLaw& law, uint16_t* cb, uint16_t* cr) {
    const size_t blocks_across = W / 2;
    const size_t down = i + 1 < H / 2 ? 1 : 0;
    size_t j = 0;
    if (W >= 18) {
        for (; 2 * j + 18 <= W; j += 8) chroma_blocks_avx2(in, luma, W, H, i, j, down, cb, cr);
        chroma_blocks_avx2(in, luma, W, H, i, (W - 18) / 2, down, cb, cr);
        j = blocks_across - 1;
    }
    for (; j < blocks_across; ++j) demosaic_chroma_block_estimated(in, luma, W, H, i, j, law, cb, cr);
}

}  // namespace

__attribute__((target("avx2"))) void vga_demosaic_avx2(std::span<const uint16_t> wcd, int16_t width, int16_t height,
                                                       std::span<uint16_t> ycc) {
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
    // rows, so it follows them while they are still in the first-level cache.
    const PowerLaw& law = chroma_gain_law();
    const size_t blocks_down = H / 2;
    for (size_t i = 0; i < blocks_down; ++i) {
        if (2 * i + 4 <= H && W >= 18) {
            luma_row_pair(in, W, H, i, luma);
        } else {
            luma_row(in, W, H, 2 * i, luma);
            luma_row(in, W, H, 2 * i + 1, luma);
        }
        chroma_row(in, luma, W, H, i, law, cb, cr);
    }
    if (H % 2 != 0) luma_row(in, W, H, H - 1, luma);
}
