// High-precision references for the tests of the own maths: MPFR's correctly
// rounded results and the relative error of an approximation.
#pragma once

#include <mpfr.h>

#include <cstdint>

namespace mpfr_reference {

// Holds MPFR's exponent range at that of the doubles while it lives, so
// results round into the subnormals as doubles do.
class DoubleRange {
public:
    DoubleRange() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
    }
    ~DoubleRange() {
        mpfr_set_emin(emin_);
        mpfr_set_emax(emax_);
    }
    DoubleRange(const DoubleRange&) = delete;
    DoubleRange& operator=(const DoubleRange&) = delete;

private:
    mpfr_exp_t emin_, emax_;
};

// x^y rounded to the nearest double, ties to even.
inline double pow_nearest(double x, double y) {
    const DoubleRange range;
    mpfr_t a, b, r;
    mpfr_inits2(53, a, b, r, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(a, x, MPFR_RNDN);
    mpfr_set_d(b, y, MPFR_RNDN);
    const int ternary = mpfr_pow(r, a, b, MPFR_RNDN);
    mpfr_subnormalize(r, ternary, MPFR_RNDN);
    const double v = mpfr_get_d(r, MPFR_RNDN);
    mpfr_clears(a, b, r, static_cast<mpfr_ptr>(nullptr));
    return v;
}

// cos(x) rounded to the nearest double.
inline double cos_nearest(double x) {
    mpfr_t a, r;
    mpfr_inits2(53, a, r, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(a, x, MPFR_RNDN);
    mpfr_cos(r, a, MPFR_RNDN);
    const double v = mpfr_get_d(r, MPFR_RNDN);
    mpfr_clears(a, r, static_cast<mpfr_ptr>(nullptr));
    return v;
}

// pi rounded to the nearest double.
inline double pi_nearest() {
    mpfr_t r;
    mpfr_init2(r, 53);
    mpfr_const_pi(r, MPFR_RNDN);
    const double v = mpfr_get_d(r, MPFR_RNDN);
    mpfr_clear(r);
    return v;
}

// |(hi + lo) 2^scale - x^y| / x^y, from 320-bit arithmetic (x > 0).
inline double pow_relative_error(double hi, double lo, int32_t scale, double x, double y) {
    mpfr_t a, b, exact, approx;
    mpfr_inits2(320, a, b, exact, approx, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(a, x, MPFR_RNDN);
    mpfr_set_d(b, y, MPFR_RNDN);
    mpfr_pow(exact, a, b, MPFR_RNDN);
    mpfr_set_d(approx, hi, MPFR_RNDN);
    mpfr_add_d(approx, approx, lo, MPFR_RNDN);
    mpfr_mul_2si(approx, approx, scale, MPFR_RNDN);
    mpfr_sub(approx, approx, exact, MPFR_RNDN);
    mpfr_div(approx, approx, exact, MPFR_RNDN);
    mpfr_abs(approx, approx, MPFR_RNDN);
    const double v = mpfr_get_d(approx, MPFR_RNDU);
    mpfr_clears(a, b, exact, approx, static_cast<mpfr_ptr>(nullptr));
    return v;
}

}  // namespace mpfr_reference
