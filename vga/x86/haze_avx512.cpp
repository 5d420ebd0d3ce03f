// AVX-512 counts of the haze measure's ends: 64 samples a step by unsigned
// compares into masks, a step with a sample at an end counted from its mask.

#include "vga/haze.h"
#include "vga/x86/avx512_intrinsics.h"
#include "vga/x86/x86_kernels.h"

__attribute__((target("avx512f,avx512bw,bmi"))) void vga_haze_tails_avx512(std::span<const uint16_t> luma,
                                                                           uint32_t below, uint32_t above,
                                                                           uint32_t* histogram) {
    const size_t n = luma.size();
    const uint16_t* const p = luma.data();
    const __m512i low_bound = _mm512_set1_epi16(static_cast<int16_t>(below));
    const __m512i high_bound = _mm512_set1_epi16(static_cast<int16_t>(above));
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i a = _mm512_loadu_si512(p + i);
        const __m512i b = _mm512_loadu_si512(p + i + 32);
        const __mmask32 out_a = _mm512_cmpgt_epu16_mask(a, high_bound) | _mm512_cmplt_epu16_mask(a, low_bound);
        const __mmask32 out_b = _mm512_cmpgt_epu16_mask(b, high_bound) | _mm512_cmplt_epu16_mask(b, low_bound);
        uint64_t mask = (uint64_t{out_b} << 32) | out_a;
        while (mask != 0) {
            ++histogram[p[i + static_cast<size_t>(__builtin_ctzll(mask))]];
            mask &= mask - 1;
        }
    }
    vga_haze_tails_reference(luma.subspan(i), below, above, histogram);
}
