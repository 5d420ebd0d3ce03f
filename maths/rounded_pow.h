// x^y correctly rounded to the nearest double (ties to even), from IEEE double
// operations and integer arithmetic alone, so every table built from it holds
// the same bits with any C library, compiler or CPU.
#pragma once

#include <cstdint>
#include <optional>

// The correctly rounded x^y. Special values follow the usual pow conventions
// (pow(x, 0) = 1, pow(1, y) = 1, a negative x only with an integer y, NaN
// otherwise); overflow gives infinity and underflow rounds into the subnormals.
double rounded_pow(double x, double y);

// The pieces, open to the tests.
namespace rounded_pow_detail {

// log x as a double-double, for a positive finite x.
struct Log {
    double hi = 0, lo = 0;
};
Log log_of(double x);

// A double-double estimate of x^y = (hi + lo) * 2^scale and a bound on its
// relative error, for a positive finite x other than 1 and |y log x| <= 800.
struct Estimate {
    double hi = 0, lo = 0;
    int32_t scale = 0;
    double relative_error = 0;
};
Estimate estimate(double x, double y);
Estimate estimate(Log log_x, double y);
// The nearest double to the estimate's value, when every value its error
// bound allows rounds the same way.
std::optional<double> decided(const Estimate& e);

// The result by the multi-precision path alone (what rounded_pow falls back
// to when the estimate's bound does not decide the rounding).
double accurate(double x, double y);

}  // namespace rounded_pow_detail
