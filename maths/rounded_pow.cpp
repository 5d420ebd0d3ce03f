// Correctly rounded pow in two steps: a double-double evaluation of
// exp(y log x) with a proven relative error bound, and, where the interval
// that bound allows holds a rounding boundary, a fixed-point evaluation with
// hundreds of bits whose precision doubles until the rounding is decided.
// Exact midpoints, the only values no precision decides, are found first.

#include "maths/rounded_pow.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "maths/rounded_pow_tables.h"

namespace {

using rounded_pow_detail::Estimate;

// ---- Doubles taken apart and put together exactly.

// The bits of a double and back (by copy: older standard libraries, as the
// WebAssembly toolchain's, lack std::bit_cast).
uint64_t bits_of(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double from_bits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// 2^e for -1022 <= e <= 1023.
double pow2(int32_t e) { return from_bits(static_cast<uint64_t>(e + 1023) << 52); }

// n * 2^e for an integer 1 <= n <= 2^53: exact wherever the result is
// representable (subnormals included); infinity beyond the largest double.
double scaled(double n, int32_t e) {
    while (e > 900) {
        n *= pow2(900);
        e -= 900;
    }
    while (e < -900) {  // n * 2^-900 stays normal for n >= 1
        n *= pow2(-900);
        e += 900;
    }
    return n * pow2(e);
}

// x = m * 2^e with m in [sqrt(1/2), sqrt(2)), for a positive finite x.
void split(double x, double& m, int32_t& e) {
    int32_t adjust = 0;
    if (x < 0x1p-1022) {
        x *= 0x1p54;
        adjust = -54;
    }
    const uint64_t b = bits_of(x);
    e = static_cast<int32_t>(b >> 52) - 1023 + adjust;
    m = from_bits((b & ((uint64_t{1} << 52) - 1)) | (uint64_t{1023} << 52));
    if (m >= 0x1.6a09e667f3bcdp0) {  // the double above sqrt(2)
        m *= 0.5;
        ++e;
    }
}

// ---- Double-double arithmetic (value hi + lo, |lo| <= ulp(hi) / 2). The
// error bounds quoted are the proven ones for these algorithms, u = 2^-53.

struct DD {
    double hi, lo;
};

constexpr DD two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

constexpr DD fast_two_sum(double a, double b) {  // |a| >= |b|
    const double s = a + b;
    return {s, b - (s - a)};
}

constexpr DD split_product(double a) {
    const double t = 134217729.0 * a;  // 2^27 + 1
    const double hi = t - (t - a);
    return {hi, a - hi};
}

constexpr DD two_prod(double a, double b) {  // exact for |a|, |b| < 2^995
    const double p = a * b;
    const DD x = split_product(a);
    const DD y = split_product(b);
    return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

// Relative error below 3u^2 + 13u^3.
constexpr DD add(DD a, DD b) {
    const DD s = two_sum(a.hi, b.hi);
    const DD t = two_sum(a.lo, b.lo);
    const DD v = fast_two_sum(s.hi, s.lo + t.hi);
    return fast_two_sum(v.hi, t.lo + v.lo);
}

// Relative error below 7u^2.
constexpr DD mul(DD a, DD b) {
    const DD c = two_prod(a.hi, b.hi);
    return fast_two_sum(c.hi, c.lo + (a.hi * b.lo + a.lo * b.hi));
}

// Relative error below 1.5u^2 + 4u^3.
constexpr DD mul(DD a, double b) {
    const DD c = two_prod(a.hi, b);
    const DD t = fast_two_sum(c.hi, a.lo * b);
    return fast_two_sum(t.hi, t.lo + c.lo);
}

// Relative error below 15u^2 + 56u^3.
constexpr DD div(DD x, DD y) {
    const double th = x.hi / y.hi;
    const DD r = mul(y, th);
    const double d = (x.hi - r.hi) + (x.lo - r.lo);
    return fast_two_sum(th, d / y.hi);
}

constexpr DD div(DD x, double y) { return div(x, DD{y, 0.0}); }

// log(2) / 64 as three doubles; the first has 36 significant bits, so k * its
// value is exact for |k| < 2^17.
constexpr double kLn2A64 = 0x1.62e42fefap-7;
constexpr DD kLn2BC64 = {0x1.cf79abc9e3b3ap-46, -0x1.ff0342542fc33p-100};
constexpr DD kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};

// 1 / (2j + 1) for the series of log, 1 / j! for that of exp, as
// double-doubles: 1, 1 and 1/2 exact, the others within 150u^2 of their
// values, an error the sums weight by s^2j or r^j, below 2^-15; the bounds
// below count 16u^2 per coefficient all the same.
constexpr int kLogTerms = 7;   // |s|^14 / 15 < 2^-115 for |s| <= 2^-8
constexpr int kExpTerms = 11;  // |r|^11 / 11! < 2^-108 for |r| <= 2^-7.5
// The terms from these on are summed in plain double: their sum, below 2^-67
// (log) and 2^-54 (exp) of the whole, then carries a relative error below
// 2^-50 (the coefficients' low parts, r.lo and the roundings), less than
// 2^-104 of the whole.
constexpr int kLogTailFrom = 4;
constexpr int kExpTailFrom = 6;

constexpr std::array<DD, kLogTerms> log_coefficients() {
    std::array<DD, kLogTerms> c{};
    for (int j = 0; j < kLogTerms; ++j) c[j] = div(DD{1.0, 0.0}, 2.0 * j + 1.0);
    return c;
}

constexpr std::array<DD, kExpTerms> exp_coefficients() {
    std::array<DD, kExpTerms> c{};
    c[0] = {1.0, 0.0};
    for (int j = 1; j < kExpTerms; ++j) c[j] = div(c[j - 1], static_cast<double>(j));
    return c;
}

constexpr std::array<DD, kLogTerms> kLogCoefficients = log_coefficients();
constexpr std::array<DD, kExpTerms> kExpCoefficients = exp_coefficients();

// log x for a positive finite x, relative error below 2^-94:
// log x = e log 2 - log r + log(1 + u), u = m r - 1 exactly (|u| <= 2^-7), and
// log(1 + u) = 2 atanh(s), s = u / (2 + u), |s| <= 2^-8. s carries 19u^2; the
// Horner sum of sum_j s^2j / (2j + 1), whose terms fall by 2^16 each, at most
// 4 (7 + 3 + 16) u^2 and the plain tail's 2^-104; so log(1 + u) stays within 190u^2. Adding -log r (within
// u^2 of its value, at most 45 times |log m| where r != 1) keeps log m within
// 240u^2 < 2^-97.9, and adding e log 2 at most triples that, where e = +-1 and
// the two parts have opposite signs.
DD log_dd(double x) {
    double m;
    int32_t e;
    split(x, m, e);
    const auto& entry =
        rounded_pow_detail::kLogTable[static_cast<size_t>(m * 128.0) - rounded_pow_detail::kLogTableFirst];
    const DD p = two_prod(m, entry.r);
    const DD u = two_sum(p.hi - 1.0, p.lo);  // exact: p.hi - 1 by Sterbenz
    const DD s = div(u, add(DD{2.0, 0.0}, u));
    const DD z = mul(s, s);
    // The terms from s^8 on (below 2^-67 of the sum) in plain double.
    double tail = kLogCoefficients[kLogTerms - 1].hi;
    for (int j = kLogTerms - 2; j >= kLogTailFrom; --j) tail = tail * z.hi + kLogCoefficients[j].hi;
    DD q = {tail, 0.0};
    for (int j = kLogTailFrom - 1; j >= 0; --j) q = add(mul(q, z), kLogCoefficients[j]);
    const DD log_1pu = mul(mul(s, q), 2.0);
    const DD log_m = entry.r == 1.0 ? log_1pu : add(DD{entry.hi, entry.lo}, log_1pu);
    if (e == 0) return log_m;
    return add(mul(kLn2, static_cast<double>(e)), log_m);
}

// Nearest integer of |v| < 2^51 (ties to even), by the rounding of the add.
double nearest_integer(double v) {
    constexpr double kShift = 0x1.8p52;
    return (v + kShift) - kShift;
}

// The same for 0 <= v < 2^52.
double nearest_nonnegative(double v) { return (v + 0x1p52) - 0x1p52; }

bool is_even(double n) { return static_cast<uint64_t>(n) % 2 == 0; }  // an integer 0 <= n < 2^64

// ---- Rounding a value v * 2^k (v > 0) to the nearest double, exactly.

// For a double-double v whose hi carries the binary exponent b.
double round_scaled(DD v, int32_t k) {
    const auto b = static_cast<int32_t>(bits_of(v.hi) >> 52) - 1023;
    if (b + k >= -1022) {
        // A normal result: fl(hi + lo) is the nearest double to the sum, and
        // scaling by 2^k is exact (or overflows, as the value does).
        const double s = v.hi + v.lo;
        const int32_t half = k / 2;
        return (s * pow2(half)) * pow2(k - half);
    }
    // In the subnormal range the grid is 2^-1074: round w = v 2^(k + 1074).
    if (b + k < -1076) return 0.0;
    const int32_t shift = k + 1074;  // in -1 - b .. 52 - b
    const double wh = v.hi * pow2(shift);
    const double wl = v.lo * pow2(shift);
    double n = nearest_nonnegative(wh);  // wh < 2^52
    const double d = wh - n;             // exact, |d| <= 1/2
    // Only a tie of wh can move: to the side of wl, or to the even neighbour.
    if (d == 0.5 && wl >= 0.0) {
        if (wl > 0.0 || !is_even(n)) n += 1.0;
    } else if (d == -0.5 && wl <= 0.0) {
        if (wl < 0.0 || !is_even(n)) n -= 1.0;
    }
    return n * 0x1p-1074;
}

// The value the estimate decides, if its error interval holds no boundary.
std::optional<double> decided_value(const Estimate& a) {
    const double margin = a.hi * (a.relative_error + 0x1p-100);  // covers the roundings of the two adds
    const double low = round_scaled(add(DD{a.hi, a.lo}, DD{-margin, 0.0}), a.scale);
    const double high = round_scaled(add(DD{a.hi, a.lo}, DD{margin, 0.0}), a.scale);
    if (low == high) return low;
    return std::nullopt;
}

// ---- Exact midpoints: x^y halfway between two neighbouring doubles.

struct Dyadic {
    uint64_t odd;  // an odd integer
    int32_t exponent;
};

// A finite non-zero |v| as odd * 2^exponent.
Dyadic dyadic(double v) {
    const uint64_t b = bits_of(v) & ~(uint64_t{1} << 63);
    const auto biased = static_cast<int32_t>(b >> 52);
    uint64_t mant = b & ((uint64_t{1} << 52) - 1);
    int32_t e;
    if (biased == 0) {
        e = -1074;
    } else {
        mant |= uint64_t{1} << 52;
        e = biased - 1075;
    }
    const int tz = std::countr_zero(mant);
    return {mant >> tz, e + tz};
}

// a^n below 2^55, if it is.
std::optional<uint64_t> small_power(uint64_t a, uint64_t n) {
    uint64_t r = 1;
    for (uint64_t i = 0; i < n; ++i) {
        if (r > (uint64_t{1} << 55) / a) return std::nullopt;
        r *= a;
    }
    return r;
}

// The exact square root of n < 2^53, if n is a square.
std::optional<uint64_t> exact_sqrt(uint64_t n) {
    auto r = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));  // IEEE sqrt: within one
    while (r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    if (r * r != n) return std::nullopt;
    return r;
}

// When x^y (x > 0, y finite and non-zero) is exactly a midpoint, the double it
// rounds to. Writing y = N / 2^F (N odd), x^y is a dyadic number only when the
// odd part of x is a 2^F-th power a^(2^F) and N > 0, or when it is 1; then
// x^y = a^N 2^E. A midpoint has 54 significant bits (a^N < 2^55, so N <= 34
// and F <= 5 for a >= 3), or is an odd multiple of 2^-1075.
std::optional<double> midpoint(double x, double y) {
    const Dyadic xd = dyadic(x);
    const Dyadic yd = dyadic(y);
    const bool negative = y < 0;
    uint64_t a = xd.odd;
    int64_t ex = xd.exponent;
    if (yd.exponent < 0) {
        const int32_t f = -yd.exponent;
        if (a != 1 && f > 5) return std::nullopt;
        if (f < 63 && (ex % (int64_t{1} << f)) != 0) return std::nullopt;
        if (f >= 63 && ex != 0) return std::nullopt;
        for (int32_t i = 0; i < f && a != 1; ++i) {
            const auto r = exact_sqrt(a);
            if (!r) return std::nullopt;
            a = *r;
        }
        ex = f < 63 ? ex / (int64_t{1} << f) : 0;
    }
    // Now x^y = (a 2^ex)^n with n = +-N 2^max(0, exponent of y).
    if (a == 1) {
        // A power of two: a midpoint only as 2^-1075, which rounds to 0.
        if (yd.exponent > 20 || yd.odd > (uint64_t{1} << 20)) return std::nullopt;
        const int64_t n = static_cast<int64_t>(yd.odd << std::max(0, yd.exponent)) * (negative ? -1 : 1);
        if (ex * n == -1075) return 0.0;
        return std::nullopt;
    }
    if (negative || yd.exponent > 6) return std::nullopt;
    const uint64_t n = yd.odd << std::max(0, yd.exponent);
    const auto odd = small_power(a, n);
    if (!odd) return std::nullopt;
    const int64_t e = ex * static_cast<int64_t>(n);
    const auto width = static_cast<int64_t>(std::bit_width(*odd));
    const int64_t grid = std::max<int64_t>(e + width - 53, -1074);  // the unit in the last place there
    if (e != grid - 1 || e > 1100) return std::nullopt;
    // Halfway between (odd - 1) / 2 and (odd + 1) / 2 units: the even one.
    const uint64_t below = (*odd - 1) / 2;
    const uint64_t units = below % 2 == 0 ? below : below + 1;
    return scaled(static_cast<double>(units), static_cast<int32_t>(grid));
}

// ---- Fixed-point multi-precision: a sign and a magnitude of 32-bit limbs,
// least significant first, of which the lowest `frac` are the fraction.

constexpr int kIntLimbs = 3;  // |values| < 2^96
constexpr int kMaxFrac = 64;
constexpr int kMaxLimbs = kMaxFrac + kIntLimbs;
constexpr int64_t kMaxBits = int64_t{32} * kMaxLimbs;

struct Wide {
    std::array<uint32_t, kMaxLimbs> mag{};
    bool negative = false;
};

int limbs(int frac) { return frac + kIntLimbs; }

bool is_zero(const Wide& a, int frac) {
    for (int i = 0; i < limbs(frac); ++i) {
        if (a.mag[i] != 0) return false;
    }
    return true;
}

int compare_mag(const Wide& a, const Wide& b, int frac) {
    for (int i = limbs(frac) - 1; i >= 0; --i) {
        if (a.mag[i] != b.mag[i]) return a.mag[i] < b.mag[i] ? -1 : 1;
    }
    return 0;
}

Wide integer(uint32_t v, int frac) {
    Wide w;
    w.mag[frac] = v;
    return w;
}

// The double v truncated to the fraction's precision (|v| < 2^96).
Wide from_double(double v, int frac) {
    Wide w;
    if (v == 0.0) return w;
    w.negative = v < 0;
    const Dyadic d = dyadic(v);
    const int32_t low = d.exponent + 32 * frac;  // bit of the magnitude that holds the odd part's unit
    for (int bit = 0; bit < 64; ++bit) {
        if (((d.odd >> bit) & 1) == 0) continue;
        const int32_t at = low + bit;
        if (at < 0) continue;
        w.mag[at / 32] |= uint32_t{1} << (at % 32);
    }
    return w;
}

double to_double(const Wide& a, int frac) {  // approximate
    double v = 0;
    for (int i = limbs(frac) - 1; i >= 0; --i) v = v * 0x1p32 + a.mag[i];
    v *= pow2(-32 * frac);
    return a.negative ? -v : v;
}

Wide add_mag(const Wide& a, const Wide& b, int frac) {
    Wide r;
    uint64_t carry = 0;
    for (int i = 0; i < limbs(frac); ++i) {
        const uint64_t s = uint64_t{a.mag[i]} + b.mag[i] + carry;
        r.mag[i] = static_cast<uint32_t>(s);
        carry = s >> 32;
    }
    return r;
}

Wide sub_mag(const Wide& a, const Wide& b, int frac) {  // |a| >= |b|
    Wide r;
    uint64_t borrow = 0;
    for (int i = 0; i < limbs(frac); ++i) {
        const uint64_t d = uint64_t{a.mag[i]} - b.mag[i] - borrow;
        r.mag[i] = static_cast<uint32_t>(d);
        borrow = (d >> 32) & 1;
    }
    return r;
}

Wide add(const Wide& a, const Wide& b, int frac) {
    Wide r;
    if (a.negative == b.negative) {
        r = add_mag(a, b, frac);
        r.negative = a.negative;
    } else if (compare_mag(a, b, frac) >= 0) {
        r = sub_mag(a, b, frac);
        r.negative = a.negative;
    } else {
        r = sub_mag(b, a, frac);
        r.negative = b.negative;
    }
    return r;
}

Wide negated(Wide a) {
    a.negative = !a.negative;
    return a;
}

// a * b, truncated to the fraction (an error below one unit).
Wide mul(const Wide& a, const Wide& b, int frac) {
    const int n = limbs(frac);
    std::array<uint32_t, size_t{2} * kMaxLimbs> p{};
    for (int i = 0; i < n; ++i) {
        if (a.mag[i] == 0) continue;
        uint64_t carry = 0;
        for (int j = 0; j < n; ++j) {
            const uint64_t t = uint64_t{a.mag[i]} * b.mag[j] + p[i + j] + carry;
            p[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        for (int k = i + n; carry != 0; ++k) {
            const uint64_t t = uint64_t{p[k]} + carry;
            p[k] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
    }
    Wide r;
    for (int i = 0; i < n; ++i) r.mag[i] = p[i + frac];
    r.negative = a.negative != b.negative;
    return r;
}

Wide mul_small(const Wide& a, uint32_t m, int frac) {
    Wide r;
    uint64_t carry = 0;
    for (int i = 0; i < limbs(frac); ++i) {
        const uint64_t t = uint64_t{a.mag[i]} * m + carry;
        r.mag[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    r.negative = a.negative;
    return r;
}

// a / d, truncated (an error below one unit).
Wide div_small(const Wide& a, uint32_t d, int frac) {
    Wide r;
    uint64_t rem = 0;
    for (int i = limbs(frac) - 1; i >= 0; --i) {
        const uint64_t cur = (rem << 32) | a.mag[i];
        r.mag[i] = static_cast<uint32_t>(cur / d);
        rem = cur % d;
    }
    r.negative = a.negative;
    return r;
}

// a / 2^bits, truncated, for bits < 32.
Wide shift_down(const Wide& a, int bits, int frac) {
    Wide r;
    for (int i = 0; i < limbs(frac); ++i) {
        const uint64_t pair = (i + 1 < limbs(frac) ? uint64_t{a.mag[i + 1]} << 32 : 0) | a.mag[i];
        r.mag[i] = static_cast<uint32_t>(pair >> bits);
    }
    r.negative = a.negative;
    return r;
}

// Error counts below are in units of the last place, 2^(-32 frac), kept as
// doubles that bound them from above.

// log 2 = 2 atanh(1/3), the series' terms falling by 9 each; error below
// 5 (terms) + 4 units.
Wide ln2(int frac, double& error) {
    const Wide one = integer(1, frac);
    Wide power = div_small(one, 3, frac);
    Wide sum = power;
    int terms = 0;
    for (uint32_t j = 1;; ++j) {
        power = div_small(power, 9, frac);
        if (is_zero(power, frac)) break;
        sum = add(sum, div_small(power, 2 * j + 1, frac), frac);
        ++terms;
    }
    error = 5.0 * terms + 4.0;
    return mul_small(sum, 2, frac);
}

// 1 / d for d in [1.7, 2.5] by Newton's iteration from a double's 53 bits;
// each step doubles the bits, and the last leaves an error below 3 units.
Wide reciprocal(const Wide& d, int frac) {
    Wide r = from_double(1.0 / to_double(d, frac), frac);
    const Wide one = integer(1, frac);
    for (int bits = 50; bits < 32 * frac + 64; bits *= 2) {
        const Wide e = add(one, negated(mul(d, r, frac)), frac);
        r = add(r, mul(r, e, frac), frac);
    }
    return r;
}

// log x = e log 2 + 2 atanh(s) as for the double-double form.
Wide log_wide(double x, int frac, double log2_error, const Wide& log2, double& error) {
    double m;
    int32_t e;
    split(x, m, e);
    const Wide num = from_double(m - 1.0, frac);  // exact
    const Wide den = add(from_double(m, frac), integer(1, frac), frac);
    const Wide s = mul(num, reciprocal(den, frac), frac);  // error below 0.42 * 3 + 1 < 3
    const Wide z = mul(s, s, frac);                        // below 2 * 0.18 * 3 + 1 < 3
    Wide power = s;
    Wide sum = s;
    int terms = 0;
    for (uint32_t j = 1;; ++j) {
        power = mul(power, z, frac);  // each power within 2 units
        if (is_zero(power, frac)) break;
        sum = add(sum, div_small(power, 2 * j + 1, frac), frac);
        ++terms;
    }
    const Wide log_m = mul_small(sum, 2, frac);  // error below 2 (3 + 2 terms + 2)
    const Wide e_log2 = mul_small(log2, static_cast<uint32_t>(e < 0 ? -e : e), frac);
    error = 2.0 * (2.0 * terms + 5.0) + std::abs(e) * log2_error;
    return add(log_m, e < 0 ? negated(e_log2) : e_log2, frac);
}

// The bits of a magnitude from `from` (inclusive) on, `count` of them (<= 54);
// and whether any bit below `from` is set.
uint64_t bits_at(const Wide& a, int64_t from, int count) {
    uint64_t v = 0;
    for (int i = count - 1; i >= 0; --i) {
        const int64_t at = from + i;
        v <<= 1;
        if (at >= 0 && at < kMaxBits) v |= (a.mag[at / 32] >> (at % 32)) & 1;
    }
    return v;
}

bool any_below(const Wide& a, int64_t from) {
    for (int64_t at = 0; at < from && at < kMaxBits; ++at) {
        if ((a.mag[at / 32] >> (at % 32)) & 1) return true;
    }
    return false;
}

int64_t top_bit(const Wide& a, int frac) {
    for (int i = limbs(frac) - 1; i >= 0; --i) {
        if (a.mag[i] != 0) return 32 * i + std::bit_width(a.mag[i]) - 1;
    }
    return -1;
}

// The nearest double to v 2^k for a positive v, ties to even.
double round_wide(const Wide& v, int32_t k, int frac) {
    const int64_t top = top_bit(v, frac);
    if (top < 0) return 0.0;
    const int64_t unit = -32 * int64_t{frac} + k;  // the weight of bit 0 is 2^unit
    const int64_t exponent = top + unit;
    // The lowest bit kept: 53 bits for a normal result, the 2^-1074 grid below.
    const int64_t keep_from = exponent >= -1022 ? top - 52 : -1074 - unit;
    if (exponent >= 1024) return std::numeric_limits<double>::infinity();
    if (keep_from > top + 1) return 0.0;
    uint64_t n = bits_at(v, keep_from - 1, 54);  // the kept bits and the one below
    const bool half = (n & 1) != 0;
    n >>= 1;
    if (half && ((n & 1) != 0 || any_below(v, keep_from - 1))) ++n;
    if (n == 0) return 0.0;
    return scaled(static_cast<double>(n), static_cast<int32_t>(keep_from + unit));
}

// x^y at a fraction of `frac` limbs, if that decides it.
std::optional<double> accurate_at(double x, double y, int frac) {
    double log2_error;
    const Wide log2 = ln2(frac, log2_error);
    double log_error;
    const Wide log_x = log_wide(x, frac, log2_error, log2, log_error);
    const Wide t = mul(log_x, from_double(y, frac), frac);
    // y carries below one unit, the product one more.
    const double t_error = std::abs(y) * log_error + std::abs(to_double(log_x, frac)) + 2.0;

    // t = k log 2 + r, |r| <= 0.35; exp(r) = exp(r / 256)^256.
    const double k = nearest_integer(to_double(t, frac) / 0x1.62e42fefa39efp-1);
    const auto kk = static_cast<int32_t>(k);
    const Wide k_log2 = mul_small(log2, static_cast<uint32_t>(kk < 0 ? -kk : kk), frac);
    const Wide r = add(t, kk < 0 ? k_log2 : negated(k_log2), frac);
    const double r_error = t_error + std::abs(k) * log2_error;
    const Wide small = shift_down(r, 8, frac);
    const double small_error = r_error / 256.0 + 1.0;
    const Wide one = integer(1, frac);
    Wide term = one;
    Wide sum = one;
    int terms = 0;
    for (uint32_t j = 1;; ++j) {
        term = div_small(mul(term, small, frac), j, frac);  // each term within 2 units
        if (is_zero(term, frac)) break;
        sum = add(sum, term, frac);
        ++terms;
    }
    // The series' sum lies within 2 terms + 2 + 1.1 small_error of exp(r / 256);
    // each of the 8 squarings of a value up to exp(0.35 / 2^j) doubles the
    // error and adds a unit, 364 times in all at most.
    for (int i = 0; i < 8; ++i) sum = mul(sum, sum, frac);
    const double bound = 2.0 * (364.0 * (2.0 * terms + 3.0 + 1.1 * small_error)) + 16.0;
    if (!(bound < 0x1p60)) return std::nullopt;
    const Wide margin = from_double(bound * pow2(-32 * frac), frac);
    const double low = round_wide(add(sum, negated(margin), frac), kk, frac);
    const double high = round_wide(add(sum, margin, frac), kk, frac);
    if (low == high) return low;
    return std::nullopt;
}

// For x > 0, x != 1, |y log x| <= 800.
double accurate_positive(double x, double y) {
    if (const auto m = midpoint(x, y)) return *m;
    // Without a midpoint every precision is bound to decide at last.
    for (int frac = 8; frac <= kMaxFrac; frac *= 2) {
        if (const auto r = accurate_at(x, y, frac)) return *r;
    }
    // Not met for any double-precision argument known; the nearest at the
    // finest precision is the best there is.
    const Estimate e = rounded_pow_detail::estimate(x, y);
    return round_scaled(DD{e.hi, e.lo}, e.scale);
}

bool is_integer(double v) {
    const double a = std::abs(v);
    return a >= 0x1p52 || nearest_nonnegative(a) == a;
}
bool is_odd_integer(double v) { return std::abs(v) < 0x1p53 && is_integer(v) && !is_integer(v * 0.5); }

// The special values; otherwise nothing, for a positive finite x != 1 and a
// finite non-zero y.
std::optional<double> special(double x, double y) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (y == 0.0 || x == 1.0) return 1.0;
    if (x != x || y != y) return nan;
    if (std::abs(y) == kInf) {
        const double ax = std::abs(x);
        if (ax == 1.0) return 1.0;
        return (ax < 1.0) == (y > 0) ? 0.0 : kInf;
    }
    if (x == 0.0 || std::abs(x) == kInf) {
        const bool big = (x != 0.0) == (y > 0);
        const bool minus = std::signbit(x) && is_odd_integer(y);
        const double r = big ? kInf : 0.0;
        return minus ? -r : r;
    }
    return std::nullopt;
}

// Overflow and underflow without either evaluation: |y log x| > 800 is far
// beyond both ends of the doubles (log of the largest is below 710, of the
// smallest half subnormal above -745.2).
std::optional<double> out_of_range(double x, double y, DD& log_x) {
    log_x = log_dd(x);
    const double t = y * log_x.hi;
    if (t > 800.0) return std::numeric_limits<double>::infinity();
    if (t < -800.0) return 0.0;
    return std::nullopt;
}

template <typename Positive>
double with_sign(double x, double y, Positive positive) {
    if (const auto s = special(x, y)) return *s;
    if (x < 0) {
        if (!is_integer(y)) return std::numeric_limits<double>::quiet_NaN();
        const double r = with_sign(-x, y, positive);
        return is_odd_integer(y) ? -r : r;
    }
    DD log_x;
    if (const auto r = out_of_range(x, y, log_x)) return *r;
    return positive(x, y, log_x);
}

Estimate estimate_from_log(DD log_x, double y) {
    // t = y log x within |t| (2^-94 + 2u^2) < |t| 2^-93.9.
    const DD t = mul(log_x, y);
    // t = (64 q + j) log 2 / 64 + r, |r| <= log 2 / 128 < 2^-7.5: k log2A and
    // t.hi - k log2A are exact (|k| < 2^17; the latter by Sterbenz), the rest
    // adds below 2^-105.
    const double k = nearest_integer(t.hi * 0x1.71547652b82fep+6);
    const DD r = add(two_sum(t.hi - k * kLn2A64, t.lo), mul(kLn2BC64, -k));
    // exp(r) to the 10th power in Horner's form: 6 (7 + 3 + 16) u^2, the plain
    // tail's 2^-104 and the rest below 2^-108; times 2^(j / 64) (within u^2)
    // adds 8u^2: below 2^-97.
    // The terms from r^6 on (below 2^-54 of the sum) in plain double.
    double tail = kExpCoefficients[kExpTerms - 1].hi;
    for (int i = kExpTerms - 2; i >= kExpTailFrom; --i) tail = tail * r.hi + kExpCoefficients[i].hi;
    DD p = {tail, 0.0};
    for (int i = kExpTailFrom - 1; i >= 0; --i) p = add(mul(p, r), kExpCoefficients[i]);
    const auto kk = static_cast<int32_t>(k);
    const auto& power = rounded_pow_detail::kExp2Table[static_cast<size_t>(kk & 63)];
    p = mul(p, DD{power.hi, power.lo});
    // Errors: t's error as it moves r (|t| 2^-93.9 + 2^-105) and the rest
    // (2^-97), doubled and more for the bound.
    Estimate e;
    e.hi = p.hi;
    e.lo = p.lo;
    e.scale = (kk - (kk & 63)) / 64;
    e.relative_error = 0x1p-91 + std::abs(t.hi) * 0x1p-92;
    return e;
}

}  // namespace

namespace rounded_pow_detail {

Log log_of(double x) {
    const DD l = log_dd(x);
    return {l.hi, l.lo};
}

Estimate estimate(double x, double y) { return estimate_from_log(log_dd(x), y); }

Estimate estimate(Log log_x, double y) { return estimate_from_log(DD{log_x.hi, log_x.lo}, y); }

std::optional<double> decided(const Estimate& e) { return decided_value(e); }

double accurate(double x, double y) {
    return with_sign(x, y, [](double px, double py, DD) { return accurate_positive(px, py); });
}

}  // namespace rounded_pow_detail

double rounded_pow(double x, double y) {
    return with_sign(x, y, [](double px, double py, DD log_x) {
        if (const auto r = decided_value(estimate_from_log(log_x, py))) return *r;
        return accurate_positive(px, py);
    });
}
