// The chroma gain's estimate for every block luma, made at compile time from
// the law's generated anchors: the vector demosaic kernels look a block's gain
// up instead of running the series. Only the kernels that use it link it.

#include "vga/chroma_gain_table.h"

#include "vga/power_laws.h"

namespace {

constexpr std::array<double, 65536> make_table() {
    std::array<double, 65536> table{};
    for (uint32_t v = 1; v < 65536; ++v) table[v] = kChromaGainLaw.estimate(v);
    return table;
}

constexpr std::array<double, 65536> kTable = make_table();

}  // namespace

const std::array<double, 65536>& chroma_gain_table() { return kTable; }
