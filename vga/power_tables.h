// Fast estimates of power laws over the 16-bit values, for the stages whose
// integer results come from rounded_pow. An estimate is not bit-exact: a caller
// bounds the error of its own result from kPowerEstimateError and calls
// rounded_pow for the rare values whose result lies too close to an integer
// step to be decided, so what it stores is exactly what rounded_pow gives.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

// Relative error bound of every estimate below (series remainder below 2^-48,
// plus a few roundings). The checker holds the estimates far inside it.
inline constexpr double kPowerEstimateError = 0x1p-40;

// A power law f(v) = f(c) * (v / c)^p of local exponent p in (-1, 1], known
// exactly at one anchor c per segment: every value below 128, then 64
// segments per octave. Between anchors the binomial series of (1 + d)^p,
// |d| = |v - c| / c <= 2^-7, fills in.
struct PowerLaw {
    static constexpr uint32_t kAnchors = 704;               // 128 single values, then 64 for each of 9 octaves
    std::array<double, kAnchors> at{};                      // f at the anchor
    std::array<double, kAnchors> inverse{};                 // 1 / anchor
    double b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;  // binomial coefficients C(p, n)

    // Segment of v (1..65535): its width is 2^shift, its anchor the middle value.
    static constexpr uint32_t shift(uint32_t v) { return std::max<uint32_t>(std::bit_width(v), 7) - 7; }
    static constexpr uint32_t index(uint32_t v) { return shift(v) * 64 + (v >> shift(v)); }
    static constexpr uint32_t anchor(uint32_t v) { return ((v >> shift(v)) << shift(v)) + ((1u << shift(v)) >> 1); }

    // exact(c) at every anchor c, in index order (entry 0 is unused).
    template <typename Exact>
    static std::array<double, kAnchors> anchor_values(Exact exact) {
        std::array<double, kAnchors> values{};
        for (uint32_t v = 1; v < 65536; v = ((v >> shift(v)) + 1) << shift(v)) values[index(v)] = exact(anchor(v));
        return values;
    }

    // f(anchor) comes from exact(anchor).
    template <typename Exact>
    PowerLaw(double p, Exact exact) : PowerLaw(p, anchor_values(exact)) {}

    // From the anchors' values already made (the generated tables): the same
    // law, and at compile time, where every operation rounds as at run time.
    constexpr PowerLaw(double p, const std::array<double, kAnchors>& values) : at(values) {
        // The series to d^6: |C(p, n)| <= 1 for p in (-1, 1], so the rest is below 2 |d|^7.
        b1 = p;
        b2 = b1 * (p - 1) / 2;
        b3 = b2 * (p - 2) / 3;
        b4 = b3 * (p - 3) / 4;
        b5 = b4 * (p - 4) / 5;
        b6 = b5 * (p - 5) / 6;
        for (uint32_t v = 1; v < 65536; v = ((v >> shift(v)) + 1) << shift(v)) inverse[index(v)] = 1.0 / anchor(v);
    }

    constexpr double series(double d) const {
        return 1.0 + d * (b1 + d * (b2 + d * (b3 + d * (b4 + d * (b5 + d * b6)))));
    }

    // The estimate of f(v), v in 1..65535.
    constexpr double estimate(uint32_t v) const {
        const uint32_t k = index(v);
        const double d = (double(v) - double(anchor(v))) * inverse[k];
        return at[k] * series(d);
    }
};

// The demosaic's chroma gain per block luma Ya: P(Ya) * Ref / Ya with
// P = (Ya / Ref)^exponent, a power law of exponent - 1, from its generated
// anchors (vga/power_anchors.h); and its exact value at an anchor, from which
// they are made.
const PowerLaw& chroma_gain_law();
double chroma_gain_exact(uint32_t c);
// The gamma curve (c / 65535)^exponent x 65535, and the law of the pipeline's
// gamma from its generated anchors.
double gamma_curve_exact(uint32_t c, double exponent);
const PowerLaw& pipeline_gamma_law();
