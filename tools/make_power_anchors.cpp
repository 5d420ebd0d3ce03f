// Writes vga/power_anchors.h: the exact values at the anchors of the chroma
// gain's power law and of the pipeline gamma's, from the correctly rounded
// pow, so that a run builds neither law; and the entries of the pipeline
// gamma's table that its estimate cannot decide. Run from the tree's root:
//   build/ci/bin/make_power_anchors > vga/power_anchors.h
// It is built from the power laws' own sources, not the VGA library, so that
// it runs when the generated header no longer matches them.

#include <cstdio>
#include <vector>

#include "vga/gamma_correct.h"
#include "vga/power_tables.h"

namespace {

constexpr int kGamma = 170;

void print_values(const char* name, const std::array<double, PowerLaw::kAnchors>& values) {
    std::printf("inline constexpr std::array<double, %u> %s = {{\n", PowerLaw::kAnchors, name);
    for (size_t i = 0; i < values.size(); i += 4) {
        std::printf("   ");
        for (size_t j = i; j < i + 4 && j < values.size(); ++j) std::printf(" %a,", values[j]);
        std::printf("\n");
    }
    std::printf("}};\n");
}

}  // namespace

int main() {
    const double exponent = 1.0 / (kGamma / 100.0);
    std::printf(
        "// The exact values at the anchors of the pipeline's two power laws\n"
        "// (vga/power_tables.h) and the entries of the pipeline gamma's table that its\n"
        "// estimate cannot decide, written by tools/make_power_anchors.cpp from the\n"
        "// correctly rounded pow; tests hold the laws and the table to it.\n"
        "#pragma once\n\n#include <array>\n#include <cstdint>\n\nnamespace power_anchors {\n\n"
        "// Four to a line as written, not one as the formatter would have them.\n// clang-format off\n\n");
    std::printf("// The gamma whose curve kPipelineGamma holds.\ninline constexpr int16_t kGamma = %d;\n\n", kGamma);
    std::printf("// chroma_gain_exact(c).\n");
    print_values("kChromaGain", PowerLaw::anchor_values(chroma_gain_exact));
    std::printf("\n// gamma_curve_exact(c, 100 / kGamma).\n");
    print_values("kPipelineGamma",
                 PowerLaw::anchor_values([exponent](uint32_t c) { return gamma_curve_exact(c, exponent); }));
    // The entries the estimated build cannot decide, as it decides them.
    const PowerLaw law(exponent, [exponent](uint32_t c) { return gamma_curve_exact(c, exponent); });
    std::printf(
        "\n// The entries of the pipeline gamma's table whose estimate cannot decide them,\n"
        "// with their exact values.\nstruct Entry {\n    uint16_t index, value;\n};\n");
    std::vector<uint32_t> undecided;
    for (uint32_t i = 1; i < 65536; ++i) {
        const uint32_t k = PowerLaw::index(i);
        const double anchor = PowerLaw::anchor(i);
        const double estimate = law.at[k] * law.series((double(i) - anchor) * law.inverse[k]);
        const double margin = estimate * (kPowerEstimateError * 16.0);
        if (gamma_to_entry(estimate - margin) != gamma_to_entry(estimate + margin)) undecided.push_back(i);
    }
    std::printf("inline constexpr std::array<Entry, %zu> kPipelineGammaUndecided = {{\n", undecided.size());
    for (const uint32_t i : undecided)
        std::printf("    {%u, %u},\n", i, gamma_to_entry(gamma_curve_exact(i, exponent)));
    std::printf("}};\n");
    std::printf("\n// clang-format on\n\n}  // namespace power_anchors\n");
    return 0;
}
