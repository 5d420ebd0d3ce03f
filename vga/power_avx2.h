// A vector estimate of x^e, four lanes at a time, for the stages whose integer
// results come from std::pow. The estimate is not bit-exact: callers bound the
// error of their own result from kPowEstimateError and call std::pow for the
// rare lanes whose result lies too close to an integer step to be decided.
// Only files built for x86-64 include this header.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <span>

// Relative error bound assumed for the estimate over x in [2^-17, 2] and e in
// (0, 8]. The analysis gives a few parts in 10^14; the checker holds the
// estimate far inside this bound over every input the stages pass.
inline constexpr double kPowEstimateError = 0x1p-40;

// c0 + c1 t, one step of the series.
__attribute__((target("avx2"))) inline __m256d pow_line_avx2(__m256d c0, double c1, __m256d t) {
    return _mm256_add_pd(c0, _mm256_mul_pd(_mm256_set1_pd(c1), t));
}

// x^e per lane, for x and e in the ranges above.
__attribute__((target("avx2"))) inline __m256d pow_estimate_avx2(__m256d x, __m256d e) {
    // x = 2^k * m with m in [sqrt(1/2), sqrt(2)): the exponent and mantissa fields.
    const __m256i bits = _mm256_castpd_si256(x);
    const __m256i mantissa = _mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFF));
    __m256d m = _mm256_castsi256_pd(_mm256_or_si256(mantissa, _mm256_set1_epi64x(0x3FF0000000000000)));
    // The biased exponent as a double: its 11 bits placed under 2^52, then 2^52 taken off.
    const __m256i biased = _mm256_srli_epi64(bits, 52);
    __m256d k = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(biased, _mm256_set1_epi64x(0x4330000000000000))),
                              _mm256_set1_pd(0x1p52));
    k = _mm256_sub_pd(k, _mm256_set1_pd(1023.0));
    const __m256d upper = _mm256_cmp_pd(m, _mm256_set1_pd(1.4142135623730951), _CMP_GE_OQ);
    m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), upper);
    k = _mm256_add_pd(k, _mm256_and_pd(upper, _mm256_set1_pd(1.0)));

    // ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.1716: the odd series to
    // s^17, in powers of z = s^2 grouped so that the products run side by side.
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d s = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
    const __m256d z = _mm256_mul_pd(s, s);
    const __m256d z2 = _mm256_mul_pd(z, z);
    const __m256d z4 = _mm256_mul_pd(z2, z2);
    const __m256d p01 = pow_line_avx2(one, 1.0 / 3.0, z);
    const __m256d p23 = pow_line_avx2(_mm256_set1_pd(1.0 / 5.0), 1.0 / 7.0, z);
    const __m256d p45 = pow_line_avx2(_mm256_set1_pd(1.0 / 9.0), 1.0 / 11.0, z);
    const __m256d p67 = pow_line_avx2(_mm256_set1_pd(1.0 / 13.0), 1.0 / 15.0, z);
    const __m256d p03 = _mm256_add_pd(p01, _mm256_mul_pd(p23, z2));
    const __m256d p47 = _mm256_add_pd(p45, _mm256_mul_pd(p67, z2));
    const __m256d p48 = _mm256_add_pd(p47, _mm256_mul_pd(_mm256_set1_pd(1.0 / 17.0), z4));
    const __m256d p = _mm256_add_pd(p03, _mm256_mul_pd(p48, z4));
    const __m256d ln_m = _mm256_mul_pd(_mm256_add_pd(s, s), p);
    const __m256d ln2 = _mm256_set1_pd(0.6931471805599453);
    const __m256d y = _mm256_mul_pd(e, _mm256_add_pd(_mm256_mul_pd(k, ln2), ln_m));

    // e^y = 2^n e^r with n = round(y / ln 2); ln 2 split so that n * hi is exact.
    const __m256d n = _mm256_round_pd(_mm256_mul_pd(y, _mm256_set1_pd(1.4426950408889634)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(y, _mm256_mul_pd(n, _mm256_set1_pd(6.93147180369123816490e-01))),
                                    _mm256_mul_pd(n, _mm256_set1_pd(1.90821492927058770002e-10)));
    // Taylor series of e^r to r^12, |r| <= 0.35, grouped the same way.
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d r4 = _mm256_mul_pd(r2, r2);
    const __m256d r8 = _mm256_mul_pd(r4, r4);
    const __m256d b01 = pow_line_avx2(one, 1.0, r);
    const __m256d b23 = pow_line_avx2(_mm256_set1_pd(1.0 / 2.0), 1.0 / 6.0, r);
    const __m256d b45 = pow_line_avx2(_mm256_set1_pd(1.0 / 24.0), 1.0 / 120.0, r);
    const __m256d b67 = pow_line_avx2(_mm256_set1_pd(1.0 / 720.0), 1.0 / 5040.0, r);
    const __m256d b89 = pow_line_avx2(_mm256_set1_pd(1.0 / 40320.0), 1.0 / 362880.0, r);
    const __m256d b1011 = pow_line_avx2(_mm256_set1_pd(1.0 / 3628800.0), 1.0 / 39916800.0, r);
    const __m256d b03 = _mm256_add_pd(b01, _mm256_mul_pd(b23, r2));
    const __m256d b47 = _mm256_add_pd(b45, _mm256_mul_pd(b67, r2));
    const __m256d b811 = _mm256_add_pd(b89, _mm256_mul_pd(b1011, r2));
    const __m256d b07 = _mm256_add_pd(b03, _mm256_mul_pd(b47, r4));
    const __m256d b812 = _mm256_add_pd(b811, _mm256_mul_pd(_mm256_set1_pd(1.0 / 479001600.0), r4));
    const __m256d q = _mm256_add_pd(b07, _mm256_mul_pd(b812, r8));
    // 2^n from its exponent field; n stays far inside the normal range here.
    const __m256i n64 = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(n));
    const __m256i scale = _mm256_slli_epi64(_mm256_add_epi64(n64, _mm256_set1_epi64x(1023)), 52);
    return _mm256_mul_pd(q, _mm256_castsi256_pd(scale));
}

// The estimate over a whole buffer (out[i] for x[i], same e), for the checker.
void pow_estimate_avx2_batch(std::span<const double> x, double e, std::span<double> out);
