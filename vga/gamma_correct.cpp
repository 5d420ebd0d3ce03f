// Gamma correction: evaluates the power curve v = (i / 65535)^(100 / gamma)
// x 65535 once per possible sample value into a table, then maps the luma
// plane through it. Chroma is not touched. The pipeline's gamma has its table
// made at compile time; others are built per call.

#include "vga/gamma_correct.h"

#include <algorithm>
#include <cfloat>

#include "maths/rounded_pow.h"
#include "vga/kernels.h"
#include "vga/power_anchors.h"
#include "vga/power_tables.h"

namespace {

constexpr uint32_t kLevels = 65536;
constexpr int16_t kPipelineGamma = 170;
static_assert(kPipelineGamma == power_anchors::kGamma, "the generated anchors are the pipeline gamma's");

constexpr auto to_entry = gamma_to_entry;

double exponent_of(int16_t gamma) { return gamma != 0 ? 1.0 / (gamma / 100.0) : DBL_MAX; }

uint16_t exact_entry(uint32_t i, double exponent) { return to_entry(rounded_pow(i / 65535.0, exponent) * 65535.0); }

// Fills the table, then maps the luma plane through it.
template <typename Fill>
void correct(std::span<uint16_t> ycc, int16_t width, int16_t height, std::span<uint16_t, kLevels> table, Fill fill) {
    if (width <= 0 || height <= 0) return;
    const auto n = static_cast<uint32_t>(int32_t{width} * int32_t{height});
    if (ycc.size() < n) return;
    fill(table);
    for (uint16_t& s : ycc.first(n)) s = table[s];
}

}  // namespace

void build_gamma_table_reference(std::span<uint16_t, 65536> table, int16_t gamma) {
    const double exponent = exponent_of(gamma);
    table[0] = 0;
    for (uint32_t i = 1; i < kLevels; ++i) table[i] = exact_entry(i, exponent);
}

uint16_t gamma_entry_estimated(const PowerLaw& law, uint32_t k, double anchor, uint32_t i, double exponent) {
    // The exact curve value lies within margin of the estimate (its error
    // bound and the roundings of the exact formula); where both ends of that
    // interval give the same entry, so does the exact value.
    const double estimate = law.at[k] * law.series((double(i) - anchor) * law.inverse[k]);
    const double margin = estimate * (kPowerEstimateError * 16.0);
    const uint16_t low = to_entry(estimate - margin);
    return low == to_entry(estimate + margin) ? low : exact_entry(i, exponent);
}

void gamma_segments_scalar(std::span<uint16_t, 65536> table, const PowerLaw& law, double exponent) {
    // Segment by segment, so the anchor is looked up once for all its values.
    for (uint32_t start = 1; start < kLevels;) {
        const uint32_t shift = PowerLaw::shift(start);
        const uint32_t end = ((start >> shift) + 1) << shift;
        const uint32_t k = PowerLaw::index(start);
        const double anchor = PowerLaw::anchor(start);
        for (uint32_t i = start; i < end; ++i) table[i] = gamma_entry_estimated(law, k, anchor, i, exponent);
        start = end;
    }
}

namespace {

// The estimated build around a way of filling the segments; gammas outside
// the estimated range take the reference way.
void build_estimated(std::span<uint16_t, 65536> table, int16_t gamma,
                     void (*segments)(std::span<uint16_t, 65536>, const PowerLaw&, double)) {
    const double exponent = exponent_of(gamma);
    if (!(exponent > 0.0 && exponent <= 1.0)) {
        build_gamma_table_reference(table, gamma);
        return;
    }
    table[0] = 0;
    if (gamma == kPipelineGamma) {
        segments(table, pipeline_gamma_law(), exponent);
        return;
    }
    const PowerLaw law(exponent, [exponent](uint32_t c) { return gamma_curve_exact(c, exponent); });
    segments(table, law, exponent);
}

}  // namespace

void build_gamma_table_with(std::span<uint16_t, 65536> table, int16_t gamma, const VgaKernels& kernels) {
    build_estimated(table, gamma, kernels.gamma_segments);
}

void build_gamma_table_fast(std::span<uint16_t, 65536> table, int16_t gamma) {
    build_gamma_table_with(table, gamma, vga_kernels());
}

void vga_gamma_correct(std::span<uint16_t> ycc, int16_t width, int16_t height, int16_t gamma,
                       std::span<uint16_t, 65536> table) {
    correct(ycc, width, height, table, [gamma](std::span<uint16_t, kLevels> out) {
        if (gamma == kPipelineGamma) {
            std::copy(pipeline_gamma_table().begin(), pipeline_gamma_table().end(), out.begin());
        } else {
            build_gamma_table_fast(out, gamma);
        }
    });
}

void vga_gamma_correct_reference(std::span<uint16_t> ycc, int16_t width, int16_t height, int16_t gamma,
                                 std::span<uint16_t, 65536> table) {
    correct(ycc, width, height, table,
            [gamma](std::span<uint16_t, kLevels> out) { build_gamma_table_reference(out, gamma); });
}
