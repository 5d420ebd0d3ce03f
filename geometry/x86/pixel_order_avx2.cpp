// The red/blue swap five pixels a step with one 16-byte load, shuffle and store.

#include <immintrin.h>

#include "geometry/pixel_order.h"
#include "geometry/x86/x86_kernels.h"

// The store's last byte lands on the next pixel's first and is written again
// by the next step, so a step is taken only while a sixth pixel follows its five.
__attribute__((target("avx2"))) void swap_red_blue_avx2(const uint8_t* in, uint8_t* out, size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    size_t c = 0;
    for (; c + 6 <= pixels; c += 5, in += 15, out += 15) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, order));
    }
    swap_red_blue_reference(in, out, pixels - c);
}
