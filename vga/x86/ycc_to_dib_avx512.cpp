// AVX-512 row of the Y/Cb/Cr to DIB conversion: sixteen pixels a step, the
// products in two sets of eight double lanes, each formed and truncated in its
// own lane as in the scalar form; saturating packs clamp, and the AVX2 row's
// byte shuffles interleave the blue, green and red bytes.

#include "vga/x86/avx512_intrinsics.h"

#include <array>

#include "vga/x86/x86_kernels.h"
#include "vga/ycc_to_dib.h"

namespace {

// trunc(c x factor) for eight chroma differences.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m256i scaled8(
    __m256i c, double factor) {
    return _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_cvtepi32_pd(c), _mm512_set1_pd(factor)));
}

[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m256i widen8(
    const uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Sixteen channel values (two vectors of eight, pixel order) to their high
// bytes in pixel order, clamped to 16 bits first; the pack works per 128-bit
// half, which the permute puts back in order.
// Red, green and blue of the eight pixels from k on, before the narrowing to bytes.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline void colours8(
    const uint16_t* luma, const uint16_t* blue_diff, const uint16_t* red_diff, size_t k, __m256i& red, __m256i& green,
    __m256i& blue) {
    const __m256i bias = _mm256_set1_epi32(32768);
    const __m256i y = widen8(luma + k);
    const __m256i cb = _mm256_sub_epi32(widen8(blue_diff + k), bias);
    const __m256i cr = _mm256_sub_epi32(widen8(red_diff + k), bias);
    red = _mm256_add_epi32(y, scaled8(cr, 1.402));
    green = _mm256_sub_epi32(_mm256_sub_epi32(y, scaled8(cb, 0.34414)), scaled8(cr, 0.71414));
    blue = _mm256_sub_epi32(_mm256_add_epi32(y, scaled8(cb, 1.772)), _mm256_set1_epi32(8));
}

[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m128i high_bytes16(
    __m256i a, __m256i b) {
    const __m256i words = _mm256_srli_epi16(_mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8), 8);
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m128i shuffle(
    __m128i v, const int8_t* mask) {
    return _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)));
}

// Byte k of the 48 output bytes is channel k % 3 of pixel k / 3: for each
// output vector and each channel, the source byte or -1 (zero).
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

// The 96 output bytes of 32 pixels taken by one two-source byte permute from
// the packs below: bg = packus16(B, G) and rr = packus16(R, R), where each
// channel is packus32(join(c0, c1), join(c2, c3)) >> 8 of its four vectors of
// eight pixels. The packs work per 128-bit lane; this follows them.
constexpr std::array<uint8_t, 128> kPackedOrder = [] {
    std::array<uint8_t, 128> order{};
    for (size_t k = 0; k < 96; ++k) {
        const size_t pixel = k / 3, channel = k % 3;
        const size_t group = pixel / 8;
        const size_t lane = 8 * (group % 2) + pixel % 8;                       // in its joined vector
        const size_t word = 8 * (lane / 4) + (group >= 2 ? 4 : 0) + lane % 4;  // after the 32-bit pack
        const size_t byte = 16 * (word / 8) + word % 8;  // as the first operand of the 16-bit pack
        order[k] = static_cast<uint8_t>(channel == 0 ? byte : channel == 1 ? byte + 8 : 64 + byte);
    }
    return order;
}();

[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m512i join(__m256i lo,
                                                                                                         __m256i hi) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

// Four vectors of eight channel values to their high bytes as 16-bit words,
// clamped to 16 bits first by the pack's saturation.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m512i high_words32(
    const __m256i (&c)[4]) {
    return _mm512_srli_epi16(_mm512_packus_epi32(join(c[0], c[1]), join(c[2], c[3])), 8);
}

}  // namespace

__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi"))) void ycc_row_to_bgr_avx512vbmi(
    const uint16_t* luma, const uint16_t* blue_diff, const uint16_t* red_diff, size_t w, uint8_t* out) {
    const __m512i first = _mm512_loadu_si512(kPackedOrder.data());
    const __m512i second = _mm512_loadu_si512(kPackedOrder.data() + 64);
    size_t x = 0;
    for (; x + 32 <= w; x += 32) {
        __m256i red[4], green[4], blue[4];
#pragma GCC unroll 4
        for (size_t q = 0; q < 4; ++q) {
            colours8(luma, blue_diff, red_diff, x + 8 * q, red[q], green[q], blue[q]);
        }
        const __m512i bg = _mm512_packus_epi16(high_words32(blue), high_words32(green));
        const __m512i r16 = high_words32(red);
        const __m512i rr = _mm512_packus_epi16(r16, r16);
        _mm512_storeu_si512(out + 3 * x, _mm512_permutex2var_epi8(bg, first, rr));
        _mm512_mask_storeu_epi8(out + 3 * x + 64, 0xFFFFFFFFULL, _mm512_permutex2var_epi8(bg, second, rr));
    }
    ycc_row_to_bgr_avx512(luma + x, blue_diff + x, red_diff + x, w - x, out + 3 * x);
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) void ycc_row_to_bgr_avx512(const uint16_t* luma,
                                                                                         const uint16_t* blue_diff,
                                                                                         const uint16_t* red_diff,
                                                                                         size_t w, uint8_t* out) {
    size_t x = 0;
    for (; x + 16 <= w; x += 16) {
        __m256i red[2], green[2], blue[2];
#pragma GCC unroll 2
        for (size_t q = 0; q < 2; ++q) {
            colours8(luma, blue_diff, red_diff, x + 8 * q, red[q], green[q], blue[q]);
        }
        const __m128i b = high_bytes16(blue[0], blue[1]);
        const __m128i g = high_bytes16(green[0], green[1]);
        const __m128i r = high_bytes16(red[0], red[1]);
#pragma GCC unroll 3
        for (size_t v = 0; v < 3; ++v) {
            const __m128i bytes =
                _mm_or_si128(_mm_or_si128(shuffle(b, kInterleave[v][0]), shuffle(g, kInterleave[v][1])),
                             shuffle(r, kInterleave[v][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 16 * v), bytes);
        }
    }
    ycc_row_to_bgr_reference(luma + x, blue_diff + x, red_diff + x, w - x, out + 3 * x);
}
