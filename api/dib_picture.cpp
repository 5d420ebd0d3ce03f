// Turns a developed 24-bit DIB into a Picture: flips the rows to top first and
// swaps each pixel's bytes from B, G, R to R, G, B. The swap, shared with the
// BMP encoder, has an AVX2 and a SIMD128 form: it is most of the cost of both directions.

#include "api/dib_picture.h"

#if ZUVA_HAVE_AVX2_KERNELS
#include <immintrin.h>
#endif
#if ZUVA_HAVE_WASM_SIMD128_KERNELS
#include <wasm_simd128.h>
#endif

#include "geometry/dib.h"
#include "platform/cpu_features.h"

namespace zuva_api {

void swap_red_blue_reference(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    for (std::size_t c = 0; c < pixels; ++c, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

#if ZUVA_HAVE_AVX2_KERNELS
namespace {

// Five pixels a step with one 16-byte load, shuffle and store. The store's last
// byte lands on the next pixel's first and is written again by the next step,
// so a step is taken only while a sixth pixel follows its five.
__attribute__((target("avx2"))) void swap_red_blue_avx2(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::size_t c = 0;
    for (; c + 6 <= pixels; c += 5, in += 15, out += 15) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, order));
    }
    swap_red_blue_reference(in, out, pixels - c);
}

}  // namespace
#endif

#if ZUVA_HAVE_WASM_SIMD128_KERNELS
namespace {

// The same five pixels a step with SIMD128's byte swizzle.
void swap_red_blue_simd128(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    const v128_t order = wasm_i8x16_make(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::size_t c = 0;
    for (; c + 6 <= pixels; c += 5, in += 15, out += 15)
        wasm_v128_store(out, wasm_i8x16_swizzle(wasm_v128_load(in), order));
    swap_red_blue_reference(in, out, pixels - c);
}

}  // namespace
#endif

void swap_red_blue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
#if ZUVA_HAVE_WASM_SIMD128_KERNELS
    swap_red_blue_simd128(in, out, pixels);
    return;
#endif
#if ZUVA_HAVE_AVX2_KERNELS
    if (cpu_has_avx2()) {
        swap_red_blue_avx2(in, out, pixels);
        return;
    }
#endif
    swap_red_blue_reference(in, out, pixels);
}

zuvaimg::Picture picture_from_dib(std::span<const std::uint8_t> dib) {
    const BitmapInfoHeader header = read_dib_header(dib);
    zuvaimg::Picture picture;
    picture.width = header.biWidth;
    picture.height = header.biHeight;
    picture.pixels_per_metre = header.biXPelsPerMeter;
    const auto w = static_cast<size_t>(header.biWidth);
    const auto h = static_cast<size_t>(header.biHeight);
    const size_t stride = dib_stride(static_cast<int16_t>(header.biWidth), 24);
    picture.rgb.resize(3 * w * h);
    const std::span<const std::uint8_t> rows = dib.subspan(kDibHeaderBytes, stride * h);
    for (size_t r = 0; r < h; ++r) swap_red_blue(rows.data() + (h - 1 - r) * stride, picture.rgb.data() + r * 3 * w, w);
    return picture;
}

}  // namespace zuva_api
