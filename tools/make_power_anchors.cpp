// Writes vga/power_anchors.h: the exact values at the anchors of the chroma
// gain's power law and of the pipeline gamma's, from the correctly rounded
// pow, so that a run builds neither law. Run from the tree's root:
//   build/ci/bin/make_power_anchors > vga/power_anchors.h

#include <cstdio>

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
        "// The exact values at the anchors of the pipeline's two power laws (vga/power_tables.h),\n"
        "// written by tools/make_power_anchors.cpp from the correctly rounded pow; a test\n"
        "// holds every entry to it. Entry 0 is unused.\n"
        "#pragma once\n\n#include <array>\n#include <cstdint>\n\nnamespace power_anchors {\n\n");
    std::printf("// The gamma whose curve kPipelineGamma holds.\ninline constexpr int16_t kGamma = %d;\n\n", kGamma);
    std::printf("// chroma_gain_exact(c).\n");
    print_values("kChromaGain", PowerLaw::anchor_values(chroma_gain_exact));
    std::printf("\n// gamma_curve_exact(c, 100 / kGamma).\n");
    print_values("kPipelineGamma",
                 PowerLaw::anchor_values([exponent](uint32_t c) { return gamma_curve_exact(c, exponent); }));
    std::printf("\n}  // namespace power_anchors\n");
    return 0;
}
