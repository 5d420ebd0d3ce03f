// The convolution's fast rows for CPUs with AVX2, built only on x86-64; only
// these functions are compiled for AVX2 and the stage picks them at run time.

#include "geometry/convolve_kernel.h"

namespace {

// Out of line, so each tap's loop is vectorised on its own rather than fused.
[[gnu::noinline]] __attribute__((target("avx2"))) void add16(int16_t* __restrict sum, const uint8_t* __restrict src,
                                                             int16_t weight, size_t n) {
    convolve_kernel::accumulate(sum, src, weight, n);
}
[[gnu::noinline]] __attribute__((target("avx2"))) void add32(int32_t* __restrict sum, const uint8_t* __restrict src,
                                                             int16_t weight, size_t n) {
    convolve_kernel::accumulate(sum, src, weight, n);
}

}  // namespace

__attribute__((target("avx2"))) void convolve_row16_avx2(const convolve_kernel::Row& job,
                                                         std::span<const int32_t> offsets,
                                                         std::span<const int16_t> weights) {
    convolve_kernel::filter_row<int16_t, float, add16>(job, offsets, weights);
}

__attribute__((target("avx2"))) void convolve_row32_avx2(const convolve_kernel::Row& job,
                                                         std::span<const int32_t> offsets,
                                                         std::span<const int16_t> weights) {
    convolve_kernel::filter_row<int32_t, double, add32>(job, offsets, weights);
}
