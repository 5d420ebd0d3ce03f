// The pipeline gamma's table, made at compile time the way the estimated build
// fills it: each entry from the law's estimate where both ends of its margin
// give the same entry, else the exact entry the generated anchors list.

#include "vga/gamma_correct.h"
#include "vga/power_laws.h"

namespace {

// Not constant: an undecided entry the generated list lacks stops the build.
uint16_t entry_missing_from_the_generated_list() { return 0; }

constexpr uint16_t undecided_entry(uint32_t i) {
    for (const power_anchors::Entry& e : power_anchors::kPipelineGammaUndecided) {
        if (e.index == i) return e.value;
    }
    return entry_missing_from_the_generated_list();
}

constexpr std::array<uint16_t, 65536> make_table() {
    std::array<uint16_t, 65536> table{};
    const PowerLaw& law = kPipelineGammaLaw;
    // Segment by segment, as gamma_segments_scalar walks them.
    for (uint32_t start = 1; start < 65536;) {
        const uint32_t shift = PowerLaw::shift(start);
        const uint32_t end = ((start >> shift) + 1) << shift;
        const uint32_t k = PowerLaw::index(start);
        const double anchor = PowerLaw::anchor(start);
        for (uint32_t i = start; i < end; ++i) {
            const double estimate = law.at[k] * law.series((double(i) - anchor) * law.inverse[k]);
            const double margin = estimate * (kPowerEstimateError * 16.0);
            const uint16_t low = gamma_to_entry(estimate - margin);
            table[i] = low == gamma_to_entry(estimate + margin) ? low : undecided_entry(i);
        }
        start = end;
    }
    return table;
}

constexpr std::array<uint16_t, 65536> kTable = make_table();

}  // namespace

const std::array<uint16_t, 65536>& pipeline_gamma_table() { return kTable; }
