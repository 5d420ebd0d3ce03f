// AVX-512 demosaic: the luma of interior rows 32 pixels a step in integers
// (the double form only where its sum can land on an integer), the chroma of
// every block row 16 blocks at a time from the table of the gain's estimate.
// Blocks the estimate cannot decide, the last block column, the luma of the
// last two rows, and frames narrower than one step go through the scalar
// pieces or the AVX2 kernel.

#include "vga/x86/avx512_intrinsics.h"

#include "vga/chroma_gain_table.h"
#include "vga/demosaic.h"
#include "vga/power_tables.h"
#include "vga/x86/x86_kernels.h"

namespace {

[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m512i load32(
    const uint16_t* p) {
    return _mm512_loadu_si512(p);
}

[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline void store32(uint16_t* p,
                                                                                                         __m512i v) {
    _mm512_storeu_si512(p, v);
}

// The scalar form's luma, trunc((0.299 r + 0.587 g) + 0.114 b), of eight
// pixels in double lanes, the operations in its order.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m256i luma_double8(
    __m256i r, __m256i g, __m256i b) {
    const __m512d y = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(0.299), _mm512_cvtepi32_pd(r)),
                                                  _mm512_mul_pd(_mm512_set1_pd(0.587), _mm512_cvtepi32_pd(g))),
                                    _mm512_mul_pd(_mm512_set1_pd(0.114), _mm512_cvtepi32_pd(b)));
    return _mm512_cvttpd_epi32(y);
}

[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m512i join(__m256i lo,
                                                                                                         __m256i hi) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

// The luma of sixteen pixels. With N = 299 r + 587 g + 114 b the double sum is
// N / 1000 within 2^-30, and so is fl(N x fl(0.001)): a fraction of N / 1000
// that is not zero keeps at least 0.001 from every integer, and there both
// truncate to N / 1000 rounded down. Only where 1000 divides N can the two
// fall on different sides of the integer; a step with such a lane is done in
// the double form. N < 2^26, so it is exact in 32 bits and in a double.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m512i luma16(__m512i r,
                                                                                                           __m512i g,
                                                                                                           __m512i b) {
    const __m512i n = _mm512_add_epi32(
        _mm512_add_epi32(_mm512_mullo_epi32(r, _mm512_set1_epi32(299)), _mm512_mullo_epi32(g, _mm512_set1_epi32(587))),
        _mm512_mullo_epi32(b, _mm512_set1_epi32(114)));
    const __m512d thousandth = _mm512_set1_pd(0.001);
    const __m256i q_lo = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(n)), thousandth));
    const __m256i q_hi =
        _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(n, 1)), thousandth));
    const __m512i q = join(q_lo, q_hi);
    // Off by one at most, and only below a multiple: the remainder is then 1000.
    const __m512i rem = _mm512_sub_epi32(n, _mm512_mullo_epi32(q, _mm512_set1_epi32(1000)));
    const __mmask16 whole =
        _mm512_cmpeq_epi32_mask(rem, _mm512_setzero_si512()) | _mm512_cmpeq_epi32_mask(rem, _mm512_set1_epi32(1000));
    if (whole == 0) return q;
    return join(luma_double8(_mm512_castsi512_si256(r), _mm512_castsi512_si256(g), _mm512_castsi512_si256(b)),
                luma_double8(_mm512_extracti64x4_epi64(r, 1), _mm512_extracti64x4_epi64(g, 1),
                             _mm512_extracti64x4_epi64(b, 1)));
}

// Luma of pixels [x, x + 32) of an interior row (x even, x + 34 <= W, so every
// pixel interpolates its red). Lane q covers the pixel pair x + 2q, x + 2q + 1,
// as in the AVX2 kernel.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m512i luma_step(
    const uint16_t* red_row, const uint16_t* blue_row, const uint16_t* red_row2, size_t x) {
    const __m512i low = _mm512_set1_epi32(0xFFFF);
    const __m512i r0 = load32(red_row + x);
    const __m512i a = _mm512_and_si512(r0, low);
    const __m512i green_r = _mm512_srli_epi32(r0, 16);
    const __m512i c = _mm512_and_si512(load32(red_row + x + 2), low);
    const __m512i a2 = _mm512_and_si512(load32(red_row2 + x), low);
    const __m512i c2 = _mm512_and_si512(load32(red_row2 + x + 2), low);
    const __m512i b0 = load32(blue_row + x);
    const __m512i green_b_even = _mm512_and_si512(b0, low);
    const __m512i blue = _mm512_srli_epi32(b0, 16);
    const __m512i green_b_odd = _mm512_and_si512(load32(blue_row + x + 2), low);

    // 9a + 3c + 3a2 + c2 and its mirror, by shifts: below 2^20.
    const __m512i a9 = _mm512_add_epi32(_mm512_slli_epi32(a, 3), a);
    const __m512i c9 = _mm512_add_epi32(_mm512_slli_epi32(c, 3), c);
    const __m512i a3 = _mm512_add_epi32(_mm512_slli_epi32(a, 1), a);
    const __m512i c3 = _mm512_add_epi32(_mm512_slli_epi32(c, 1), c);
    const __m512i a2_3 = _mm512_add_epi32(_mm512_slli_epi32(a2, 1), a2);
    const __m512i c2_3 = _mm512_add_epi32(_mm512_slli_epi32(c2, 1), c2);
    const __m512i red_even =
        _mm512_srli_epi32(_mm512_add_epi32(_mm512_add_epi32(a9, c3), _mm512_add_epi32(a2_3, c2)), 4);
    const __m512i red_odd =
        _mm512_srli_epi32(_mm512_add_epi32(_mm512_add_epi32(c9, a3), _mm512_add_epi32(c2_3, a2)), 4);
    const __m512i g_even = _mm512_srli_epi32(_mm512_add_epi32(green_r, green_b_even), 1);
    const __m512i g_odd = _mm512_srli_epi32(_mm512_add_epi32(green_r, green_b_odd), 1);

    // Luma stays at most 65535 for 16-bit inputs, so no clamp is needed.
    const __m512i y_even = luma16(red_even, g_even, blue);
    const __m512i y_odd = luma16(red_odd, g_odd, blue);
    return _mm512_or_si512(y_even, _mm512_slli_epi32(y_odd, 16));
}

// As the AVX2 kernel's: the stored value where both ends of the estimate's
// margin truncate alike (lanes set in the mask), clamped after the bias.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __mmask8 decide_chroma(
    __m512d est, __m256i& out) {
    const __m512d size = _mm512_abs_pd(est);
    const __m512d margin = _mm512_mul_pd(size, _mm512_set1_pd(kPowerEstimateError * 16.0));
    const __m256i high = _mm512_cvttpd_epi32(_mm512_add_pd(est, margin));
    const __m256i low = _mm512_cvttpd_epi32(_mm512_sub_pd(est, margin));
    const __m256i biased = _mm256_add_epi32(high, _mm256_set1_epi32(32768));
    out = _mm256_max_epi32(_mm256_min_epi32(biased, _mm256_set1_epi32(65535)), _mm256_setzero_si256());
    return _mm256_cmpeq_epi32_mask(low, high);
}

// Cr0 as the AVX2 kernel forms it: trunc(5 d / 8) (the checker tries every d).
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m512i cr_difference(
    __m512i diff) {
    const __m512i five = _mm512_add_epi32(_mm512_slli_epi32(diff, 2), diff);
    return _mm512_srai_epi32(
        _mm512_add_epi32(five, _mm512_and_si512(_mm512_srai_epi32(five, 31), _mm512_set1_epi32(7))), 3);
}

// Cb and Cr of eight blocks as stored; returns the lanes decided.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __mmask8 chroma_values(
    const double* gains, __m256i ya, __m256i cb0, __m256i cr0, __m256i& cb_out, __m256i& cr_out) {
    // Eight loads and inserts: quicker than the gather instruction on the
    // CPUs measured.
    alignas(32) uint32_t k[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(k), ya);
    const __m512d gain = _mm512_set_pd(gains[k[7]], gains[k[6]], gains[k[5]], gains[k[4]], gains[k[3]], gains[k[2]],
                                       gains[k[1]], gains[k[0]]);
    const __m512d cb_est = _mm512_mul_pd(_mm512_cvtepi32_pd(cb0), gain);
    const __m512d cr_est = _mm512_mul_pd(_mm512_cvtepi32_pd(cr0), gain);
    // Blocks of Ya = 0 keep their differences ungained: left to the scalar path.
    const __mmask8 lit = _mm256_cmpneq_epi32_mask(ya, _mm256_setzero_si256());
    return lit & decide_chroma(cb_est, cb_out) & decide_chroma(cr_est, cr_out);
}

// Cb and Cr of the sixteen blocks (2i, 2j) to (2i, 2j + 30), 2j + 34 <= W, whose
// lower neighbours lie `down` block rows below: one for an interior block
// row, none for the last, which repeats its own samples as the scalar form
// does.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline void chroma_blocks(
    const uint16_t* in, const uint16_t* luma, size_t W, size_t H, size_t i, size_t j, size_t down, const double* gains,
    uint16_t* cb, uint16_t* cr) {
    const __m512i low = _mm512_set1_epi32(0xFFFF);
    const __m512i three = _mm512_set1_epi32(3);
    const size_t top = 2 * i * W + 2 * j;
    const __m512i y_top = load32(luma + top);
    const __m512i y_bottom = load32(luma + top + down * W);
    const __m512i ya = _mm512_srli_epi32(
        _mm512_add_epi32(
            _mm512_add_epi32(_mm512_add_epi32(_mm512_and_si512(y_top, low), _mm512_srli_epi32(y_top, 16)),
                             _mm512_add_epi32(_mm512_and_si512(y_bottom, low), _mm512_srli_epi32(y_bottom, 16))),
            three),
        2);
    const __m512i blue = _mm512_srli_epi32(load32(in + top + W), 16);
    const __m512i blue_diff = _mm512_sub_epi32(blue, ya);
    // Halved toward zero: a negative difference is raised by one first.
    const __m512i cb0 = _mm512_srai_epi32(_mm512_add_epi32(blue_diff, _mm512_srli_epi32(blue_diff, 31)), 1);
    const __m512i ra = _mm512_srli_epi32(
        _mm512_add_epi32(_mm512_add_epi32(_mm512_add_epi32(_mm512_and_si512(load32(in + top), low),
                                                           _mm512_and_si512(load32(in + top + 2), low)),
                                          _mm512_add_epi32(_mm512_and_si512(load32(in + top + 2 * down * W), low),
                                                           _mm512_and_si512(load32(in + top + 2 * down * W + 2), low))),
                         three),
        2);
    const __m512i cr0 = cr_difference(_mm512_sub_epi32(ra, ya));

    __m256i cb_lo, cr_lo, cb_hi, cr_hi;
    const __mmask8 sure_lo = chroma_values(gains, _mm512_castsi512_si256(ya), _mm512_castsi512_si256(cb0),
                                           _mm512_castsi512_si256(cr0), cb_lo, cr_lo);
    const __mmask8 sure_hi = chroma_values(gains, _mm512_extracti64x4_epi64(ya, 1), _mm512_extracti64x4_epi64(cb0, 1),
                                           _mm512_extracti64x4_epi64(cr0, 1), cb_hi, cr_hi);
    // Each value (at most 65535) twice over, in block order: one per 32-bit lane.
    const __m512i cb_all = join(cb_lo, cb_hi);
    const __m512i cr_all = join(cr_lo, cr_hi);
    const __m512i cb_pairs = _mm512_or_si512(cb_all, _mm512_slli_epi32(cb_all, 16));
    const __m512i cr_pairs = _mm512_or_si512(cr_all, _mm512_slli_epi32(cr_all, 16));
    store32(cb + top, cb_pairs);
    store32(cb + top + W, cb_pairs);
    store32(cr + top, cr_pairs);
    store32(cr + top + W, cr_pairs);

    const unsigned undecided = ~(unsigned{sure_lo} | (unsigned{sure_hi} << 8)) & 0xFFFFu;
    for (unsigned rest = undecided; rest != 0; rest &= rest - 1) {
        demosaic_chroma_block(in, luma, W, H, i, j + static_cast<size_t>(__builtin_ctz(rest)), cb, cr);
    }
}

// Both rows' steps are formed before either is stored, so that the loads are
// made once.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline void luma_pair_step(
    const uint16_t* red_top, const uint16_t* blue_row, const uint16_t* red_bottom, size_t x, uint16_t* out_top,
    uint16_t* out_bottom) {
    const __m512i top = luma_step(red_top, blue_row, red_bottom, x);
    const __m512i bottom = luma_step(red_bottom, blue_row, red_top, x);
    store32(out_top + x, top);
    store32(out_bottom + x, bottom);
}

// Luma of rows 2i and 2i + 1, both interior (2i + 4 <= H, W >= 34); the last
// step overlaps the one before, the last two columns take the scalar path.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) void luma_row_pair(const uint16_t* in, size_t W, size_t H,
                                                                                 size_t i, uint16_t* luma) {
    const uint16_t* const red_top = in + 2 * i * W;
    const uint16_t* const blue_row = red_top + W;
    const uint16_t* const red_bottom = blue_row + W;
    uint16_t* const out_top = luma + 2 * i * W;
    uint16_t* const out_bottom = out_top + W;
    for (size_t x = 0; x + 34 <= W; x += 32) luma_pair_step(red_top, blue_row, red_bottom, x, out_top, out_bottom);
    luma_pair_step(red_top, blue_row, red_bottom, W - 34, out_top, out_bottom);
    demosaic_luma_span(in, W, H, 2 * i, W - 2, W, out_top);
    demosaic_luma_span(in, W, H, 2 * i + 1, W - 2, W, out_bottom);
}

// Cb and Cr of block row i (W >= 34): sixteen blocks a step, the last step
// overlapping, the last block column estimated alone.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline void chroma_row(
    const uint16_t* in, const uint16_t* luma, size_t W, size_t H, size_t i, const PowerLaw& law, uint16_t* cb,
    uint16_t* cr) {
    const size_t down = i + 1 < H / 2 ? 1 : 0;
    const double* const gains = chroma_gain_table().data();
    for (size_t j = 0; 2 * j + 34 <= W; j += 16) chroma_blocks(in, luma, W, H, i, j, down, gains, cb, cr);
    chroma_blocks(in, luma, W, H, i, (W - 34) / 2, down, gains, cb, cr);
    demosaic_chroma_block_estimated(in, luma, W, H, i, W / 2 - 1, law, cb, cr);
}

}  // namespace

__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) void vga_demosaic_avx512(std::span<const uint16_t> wcd,
                                                                                       int16_t width, int16_t height,
                                                                                       std::span<uint16_t> ycc) {
    // Frames narrower than one step, or too short for an interior block row,
    // gain nothing from the wider lanes.
    if (width < 34 || height < 4) {
        vga_demosaic_avx2(wcd, width, height, ycc);
        return;
    }
    // The steps pair the pixels from column 0 on; an odd width (which no
    // caller gives) takes the scalar form.
    if (width % 2 != 0) {
        vga_demosaic_scalar(wcd, width, height, ycc);
        return;
    }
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
    // The luma of the last block row (and of an odd last row) takes the
    // scalar form: it has no red to interpolate.
    const PowerLaw& law = chroma_gain_law();
    const size_t blocks_down = H / 2;
    for (size_t i = 0; i + 1 < blocks_down; ++i) {
        luma_row_pair(in, W, H, i, luma);
        chroma_row(in, luma, W, H, i, law, cb, cr);
    }
    for (size_t y = 2 * (blocks_down - 1); y < H; ++y) demosaic_luma_span(in, W, H, y, 0, W, luma + y * W);
    chroma_row(in, luma, W, H, blocks_down - 1, law, cb, cr);
}
