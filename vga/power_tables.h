// Fast estimates of power laws over the 16-bit values, for the stages whose
// integer results come from std::pow. An estimate is not bit-exact: a caller
// bounds the error of its own result from kPowerEstimateError and calls
// std::pow for the rare values whose result lies too close to an integer step
// to be decided, so what it stores is exactly what std::pow would give.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// Relative error bound of every estimate below (series remainder below 2^-48,
// plus a few roundings). The checker holds the estimates far inside it.
inline constexpr double kPowerEstimateError = 0x1p-40;

// Calls sink(v, estimate of at(v)) for every v in [1, 65535], in order, where
// at(v) = anchor(v) is a power law of local exponent p in (-1, 1]: at(v) =
// at(c) * (v / c)^p for any c. anchor is called at about 700 points, one per
// segment of 1/64 octave; between them the binomial series of (1 + d)^p,
// |d| <= 2^-7, fills in.
template <typename Anchor, typename Sink>
void estimate_power_law(double p, Anchor anchor, Sink sink) {
    // The series to d^6: |C(p, n)| <= 1 for p in (-1, 1], so the rest is below 2 |d|^7.
    const double b1 = p;
    const double b2 = b1 * (p - 1) / 2;
    const double b3 = b2 * (p - 2) / 3;
    const double b4 = b3 * (p - 3) / 4;
    const double b5 = b4 * (p - 4) / 5;
    const double b6 = b5 * (p - 5) / 6;
    // Below 64 a segment would be narrower than one value: every value is an anchor.
    for (uint32_t v = 1; v < 64; ++v) sink(v, anchor(v));
    for (uint32_t octave = 6; octave < 16; ++octave) {
        const uint32_t width = 1u << (octave - 6);
        for (uint32_t start = 1u << octave; start < (2u << octave); start += width) {
            const uint32_t centre = start + width / 2;
            const double at_centre = anchor(centre);
            const double inverse = 1.0 / centre;
            for (uint32_t v = start; v < start + width; ++v) {
                const double d = (double(v) - double(centre)) * inverse;
                const double series = 1.0 + d * (b1 + d * (b2 + d * (b3 + d * (b4 + d * (b5 + d * b6)))));
                sink(v, at_centre * series);
            }
        }
    }
}

// The demosaic's chroma gain per block luma Ya: P(Ya) * Ref / Ya with
// P = (Ya / Ref)^exponent, estimated as above; entry 0 is 0. Built once per
// process on first use (thread-safe) and shared.
const std::array<double, 65536>& chroma_gain_estimates();
