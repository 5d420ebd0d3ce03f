// The correctly rounded pow against MPFR: every chroma gain and every entry
// of the pipeline's gamma, the error bound of the double-double estimate, the
// multi-precision path on its own, exact midpoints, extreme arguments and the
// special values.

#include "maths/rounded_pow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "maths/rounded_pow_tables.h"
#include "mpfr_reference.h"
#include "vga/demosaic.h"

namespace {

struct Input {
    double x, y;
};

// What the pipeline raises: the chroma gain's base for every block luma, and
// every entry of the gamma table the driver asks for (gamma 170).
std::vector<Input> pipeline_inputs() {
    std::vector<Input> in;
    for (uint32_t ya = 1; ya < 65536; ++ya) in.push_back({ya / kChromaRef, kChromaExponent});
    const double exponent = 1.0 / (170 / 100.0);
    for (uint32_t i = 1; i < 65536; ++i) in.push_back({i / 65535.0, exponent});
    return in;
}

// Each failure reported, the first few in full.
void expect_nearest(const std::vector<Input>& inputs, double (*f)(double, double)) {
    int failures = 0;
    for (const Input& in : inputs) {
        const double want = mpfr_reference::pow_nearest(in.x, in.y);
        const double got = f(in.x, in.y);
        if (got == want || (std::isnan(got) && std::isnan(want))) continue;
        if (++failures <= 5)
            ADD_FAILURE() << std::hexfloat << in.x << " ^ " << in.y << ": " << got << ", want " << want;
    }
    EXPECT_EQ(failures, 0);
}

TEST(RoundedPow, EveryInputOfThePipelineIsCorrectlyRounded) { expect_nearest(pipeline_inputs(), rounded_pow); }

std::vector<Input> extreme_inputs();

// |y log x| from 100 to 745 on both sides, where the error of y log x, which
// grows with it, is most of the estimate's: seeded bases from 1/3 to 3.
std::vector<Input> large_exponent_inputs() {
    std::vector<Input> in;
    uint64_t state = 0x9e3779b97f4a7c15u;
    for (int i = 0; i < 4000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const double x = 1.0 / 3.0 + static_cast<double>(state >> 11) * 0x1p-53 * (3.0 - 1.0 / 3.0);
        const double lx = std::log(x);
        if (std::abs(lx) < 0x1p-4) continue;
        const double t = 100.0 + static_cast<double>(i % 646);
        in.push_back({x, (i % 2 == 0 ? t : -t) / lx});
    }
    return in;
}

// Over the pipeline's inputs and the extreme ones the estimate covers
// (|y log x| <= 800).
TEST(RoundedPow, TheEstimateStaysWithinItsBound) {
    std::vector<Input> inputs = pipeline_inputs();
    for (const Input& in : large_exponent_inputs()) inputs.push_back(in);
    for (const Input& in : extreme_inputs()) {
        if (in.x != 1.0 && std::abs(in.y * rounded_pow_detail::log_of(in.x).hi) <= 800.0) inputs.push_back(in);
    }
    for (const Input& in : inputs) {
        const auto e = rounded_pow_detail::estimate(in.x, in.y);
        const double error = mpfr_reference::pow_relative_error(e.hi, e.lo, e.scale, in.x, in.y);
        ASSERT_LE(error, e.relative_error) << std::hexfloat << in.x << " ^ " << in.y;
    }
}

// The bound holds for any log within the log's own proven error (below
// 2^-94): one off by 2^-94.5 either way, on the large exponents, where y
// multiplies that error into most of the estimate's.
TEST(RoundedPow, TheBoundCoversTheLogsError) {
    const std::vector<Input> inputs = large_exponent_inputs();
    for (size_t i = 0; i < inputs.size(); i += 10) {
        const Input& in = inputs[i];
        for (const double side : {1.0, -1.0}) {
            rounded_pow_detail::Log log_x = rounded_pow_detail::log_of(in.x);
            log_x.lo += side * std::abs(log_x.hi) * 0x1.6a09e667f3bcdp-95;  // 2^-94.5
            const auto e = rounded_pow_detail::estimate(log_x, in.y);
            const double error = mpfr_reference::pow_relative_error(e.hi, e.lo, e.scale, in.x, in.y);
            ASSERT_LE(error, e.relative_error) << std::hexfloat << in.x << " ^ " << in.y << ", log off " << side;
        }
    }
}

TEST(RoundedPow, TheAccuratePathAloneOnEvery61stInput) {
    const auto all = pipeline_inputs();
    std::vector<Input> some;
    for (size_t i = 0; i < all.size(); i += 61) some.push_back(all[i]);
    expect_nearest(some, rounded_pow_detail::accurate);
}

// Bases and exponents far apart: near 1, tiny and huge bases, results that
// overflow, underflow into the subnormals or vanish, and every gamma's kind
// of exponent (1 / 3.27 up to 100).
std::vector<Input> extreme_inputs() {
    const double xs[] = {0.5,
                         0.25,
                         2.0,
                         3.0,
                         1e-300,
                         0x1p-1074,
                         0x1.8p-1030,
                         1e300,
                         1.5,
                         0x1.fffffffffffffp-1,
                         0x1.0000000000001p0,
                         7.0,
                         9.0,
                         0x1.8p-537,
                         0x1.fffffffffffffp1023,
                         1.0 / 65535.0};
    const double ys[] = {0.5,  2.0,    3.0,     -1.0, -2.0,  100.0,  -100.0,    1e-20,     1.5,        2.5,
                         0.25, 1075.0, -1075.0, 1e10, -1e10, 1e-300, 0x1p-1074, 2.0 / 3.0, 1.0 / 3.27, 1.0 / 0.01};
    std::vector<Input> in;
    for (const double x : xs) {
        for (const double y : ys) in.push_back({x, y});
    }
    return in;
}

// Finite results with y log x in (700, 709.78), the largest the doubles hold,
// and subnormal ones with y log x in (-745.1, -700): none comes from a shortcut
// to infinity or zero. And the large exponents of the bound test.
TEST(RoundedPow, NearTheEndsOfTheDoubles) {
    const std::vector<Input> in = {
        {2.0, 1010.0},  {2.0, 1020.0},   {2.0, 1023.5},
        {2.0, 1023.99}, {10.0, 307.5},   {10.0, 308.2},
        {1e300, 1.02},  {1e300, 1.0273}, {0x1.fffffffffffffp1023, 0.99},
        {3.0, 645.0},   {0.5, -1023.9},  {0.5, 1020.0},
        {0.5, 1060.0},  {0.5, 1074.0},   {2.0, -1074.5},
        {1e-300, 1.05}, {1e-300, 1.075}, {0x1p-1074, 0.95},
    };
    expect_nearest(in, rounded_pow);
    for (const Input& i : in) {
        const double t = i.y * std::log(i.x);
        EXPECT_TRUE(std::abs(t) > 700.0 && std::abs(t) < 745.2) << i.x << " ^ " << i.y;
    }
    expect_nearest(large_exponent_inputs(), rounded_pow);
}

TEST(RoundedPow, ExtremeArgumentsOnBothPaths) {
    expect_nearest(extreme_inputs(), rounded_pow);
    expect_nearest(extreme_inputs(), rounded_pow_detail::accurate);
}

// Results exactly halfway between two doubles, which no precision decides:
// squares of 54-bit odd numbers' roots, a^3 from x = a^2 with y = 1.5, and
// 2^-1075, halfway between 0 and the smallest subnormal.
TEST(RoundedPow, ExactMidpointsRoundToEven) {
    std::vector<Input> in;
    for (uint64_t m = 94906267; m < 94906267 + 400; m += 2) {  // m^2 has 54 bits
        in.push_back({static_cast<double>(m), 2.0});
        in.push_back({static_cast<double>(m) * 0x1p-40, 2.0});
    }
    for (uint64_t a = 262143; a > 262143 - 400; a -= 2) {  // a^3 has 54 bits
        in.push_back({static_cast<double>(a * a), 1.5});
        in.push_back({static_cast<double>(a * a) * 0x1p-64, 1.5});
    }
    in.push_back({0x1p-215, 5.0});
    in.push_back({0x1p-43, 1075.0 / 43.0});
    in.push_back({0x1p-1, 1075.0});
    expect_nearest(in, rounded_pow);
    expect_nearest(in, rounded_pow_detail::accurate);
    EXPECT_EQ(rounded_pow(94906267.0, 2.0), 9007199515875288.0);  // 9007199515875289 ties to even
}

// hi = the double nearest v, lo = the double nearest v - hi, v set by `set`.
template <typename Set>
void expect_nearest_pair(double hi, double lo, Set set, const char* what, int index) {
    mpfr_t v;
    mpfr_init2(v, 300);
    set(v);
    const double want_hi = mpfr_get_d(v, MPFR_RNDN);
    mpfr_sub_d(v, v, want_hi, MPFR_RNDN);
    const double want_lo = mpfr_get_d(v, MPFR_RNDN);
    mpfr_clear(v);
    EXPECT_EQ(hi, want_hi) << what << " " << index;
    EXPECT_EQ(lo, want_lo) << what << " " << index;
}

TEST(RoundedPow, TheReductionTablesHoldTheNearestValues) {
    using rounded_pow_detail::kLogTableFirst;
    for (size_t k = 0; k < rounded_pow_detail::kLogTable.size(); ++k) {
        const auto& e = rounded_pow_detail::kLogTable[k];
        const int i = kLogTableFirst + static_cast<int>(k);
        const double want_r = i == 127 || i == 128 ? 1.0 : 128.0 / (i + 0.5);  // one IEEE division: the nearest
        EXPECT_EQ(e.r, want_r) << "r " << i;
        expect_nearest_pair(
            e.hi, e.lo,
            [&](mpfr_t v) {
                mpfr_set_d(v, e.r, MPFR_RNDN);
                mpfr_log(v, v, MPFR_RNDN);
                mpfr_neg(v, v, MPFR_RNDN);
            },
            "-log r", i);
    }
    for (size_t j = 0; j < rounded_pow_detail::kExp2Table.size(); ++j) {
        const auto& e = rounded_pow_detail::kExp2Table[j];
        expect_nearest_pair(
            e.hi, e.lo,
            [&](mpfr_t v) {
                mpfr_set_ui(v, static_cast<unsigned long>(j), MPFR_RNDN);
                mpfr_div_ui(v, v, 64, MPFR_RNDN);
                mpfr_ui_pow(v, 2, v, MPFR_RNDN);
            },
            "2^(j/64)", static_cast<int>(j));
    }
}

TEST(RoundedPow, SpecialValues) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y, want;
    };
    const Case cases[] = {
        {2.0, 0.0, 1.0},
        {nan, 0.0, 1.0},
        {1.0, nan, 1.0},
        {1.0, kInf, 1.0},
        {-1.0, kInf, 1.0},
        {0.5, kInf, 0.0},
        {0.5, -kInf, kInf},
        {2.0, kInf, kInf},
        {2.0, -kInf, 0.0},
        {0.0, 2.0, 0.0},
        {0.0, -2.0, kInf},
        {-0.0, 3.0, -0.0},
        {-0.0, -3.0, -kInf},
        {kInf, 0.5, kInf},
        {kInf, -0.5, 0.0},
        {-kInf, 3.0, -kInf},
        {-2.0, 3.0, -8.0},
        {-2.0, 2.0, 4.0},
        {-2.0, -1.0, -0.5},
        {0.5, 2000.0, 0.0},
        {2.0, 2000.0, kInf},
        {2.0, 1024.0, kInf},
        {2.0, -1074.0, 0x1p-1074},
        {2.0, -1075.0, 0.0},
        // Even and non-integer powers of -0 and -inf are positive.
        {-0.0, 2.0, 0.0},
        {-0.0, -2.0, kInf},
        {-0.0, 0.5, 0.0},
        {-0.0, -0.5, kInf},
        {-kInf, 2.0, kInf},
        {-kInf, -2.0, 0.0},
        {-kInf, 0.5, kInf},
        {-kInf, -3.0, -0.0},
        {-0.0, 1e300, 0.0},
        {-kInf, -1e300, 0.0},
    };
    for (const Case& c : cases) {
        const double got = rounded_pow(c.x, c.y);
        EXPECT_EQ(got, c.want) << c.x << " ^ " << c.y;
        EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.x << " ^ " << c.y;
    }
    EXPECT_TRUE(std::isnan(rounded_pow(-2.0, 0.5)));
    EXPECT_TRUE(std::isnan(rounded_pow(nan, 2.0)));
    EXPECT_TRUE(std::isnan(rounded_pow(2.0, nan)));
}

}  // namespace
