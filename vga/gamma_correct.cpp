// Gamma correction: evaluates the power curve v = (i / 65535)^(100 / gamma)
// x 65535 once per possible sample value into a table, then maps the luma
// plane through it. Chroma is not touched.

#include "vga/gamma_correct.h"

#include <cfloat>
#include <cmath>

#include "platform/debug_output.h"
#include "platform/memory.h"

namespace {

constexpr uint32_t kLevels = 65536;

// Table entry for a curve value. The limit is tested on the real value, so an
// infinite or huge result (negative gamma) becomes 65535 instead of reaching an
// undefined conversion; NaN cannot arise (the base is positive) but would take
// the same branch.
uint16_t to_entry(double v) {
    if (!(v <= 65535.0)) return 65535;
    if (v < 1.0) return 0;
    return static_cast<uint16_t>(static_cast<int32_t>(v));
}

}  // namespace

void vga_gamma_correct(std::span<uint16_t> ycc, int16_t width, int16_t height, int16_t gamma) {
    if (width <= 0 || height <= 0) return;
    const auto n = static_cast<uint32_t>(int32_t{width} * int32_t{height});
    if (ycc.size() < n) return;
    const auto luma = ycc.first(n);

    GlobalBlock table_block(kLevels * sizeof(uint16_t));
    if (!table_block) {
        OutputDebugString("vga_gamma_correct: memory allocation failed\n");
        return;
    }
    const auto table = table_block.as<uint16_t>();

    const double exponent = gamma != 0 ? 1.0 / (gamma / 100.0) : DBL_MAX;
    table[0] = 0;
    for (uint32_t i = 1; i < kLevels; ++i) table[i] = to_entry(std::pow(i / 65535.0, exponent) * 65535.0);

    for (uint16_t& s : luma) s = table[s];
}
