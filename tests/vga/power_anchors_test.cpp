// The generated anchors of the pipeline's power laws against the correctly
// rounded pow, every entry; and the laws made from them at compile time against
// the same laws built at run time, bit for bit.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "vga/demosaic.h"
#include "vga/power_anchors.h"
#include "vga/power_tables.h"

namespace {

void expect_same_law(const PowerLaw& got, const PowerLaw& want) {
    for (uint32_t k = 1; k < PowerLaw::kAnchors; ++k) {
        ASSERT_EQ(std::bit_cast<uint64_t>(got.at[k]), std::bit_cast<uint64_t>(want.at[k])) << "anchor " << k;
        ASSERT_EQ(std::bit_cast<uint64_t>(got.inverse[k]), std::bit_cast<uint64_t>(want.inverse[k])) << "anchor " << k;
    }
    const double got_b[] = {got.b1, got.b2, got.b3, got.b4, got.b5, got.b6};
    const double want_b[] = {want.b1, want.b2, want.b3, want.b4, want.b5, want.b6};
    for (int n = 0; n < 6; ++n) EXPECT_EQ(std::bit_cast<uint64_t>(got_b[n]), std::bit_cast<uint64_t>(want_b[n])) << n;
}

TEST(PowerAnchors, TheChromaGainsAreTheExactValues) {
    // Built at run time from a p the compiler cannot fold.
    volatile double exponent = kChromaExponent;
    const PowerLaw built(exponent - 1.0, chroma_gain_exact);
    expect_same_law(chroma_gain_law(), built);
}

TEST(PowerAnchors, ThePipelineGammasAreTheExactValues) {
    volatile int16_t gamma = power_anchors::kGamma;
    const double exponent = 1.0 / (gamma / 100.0);
    const PowerLaw built(exponent, [exponent](uint32_t c) { return gamma_curve_exact(c, exponent); });
    expect_same_law(pipeline_gamma_law(), built);
}

}  // namespace
