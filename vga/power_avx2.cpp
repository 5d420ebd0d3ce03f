// Buffer form of the vector x^e estimate, so that the checker can hold it
// against std::pow over every input the stages pass.

#include "vga/power_avx2.h"

__attribute__((target("avx2"))) void pow_estimate_avx2_batch(std::span<const double> x, double e,
                                                             std::span<double> out) {
    const __m256d ev = _mm256_set1_pd(e);
    size_t i = 0;
    for (; i + 4 <= x.size(); i += 4) _mm256_storeu_pd(&out[i], pow_estimate_avx2(_mm256_loadu_pd(&x[i]), ev));
    if (i == x.size()) return;
    double tail[4] = {1.0, 1.0, 1.0, 1.0};
    double result[4];
    for (size_t j = i; j < x.size(); ++j) tail[j - i] = x[j];
    _mm256_storeu_pd(result, pow_estimate_avx2(_mm256_loadu_pd(tail), ev));
    for (size_t j = i; j < x.size(); ++j) out[j] = result[j - i];
}
