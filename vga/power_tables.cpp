// The process-wide table of chroma gain estimates, built on first use.

#include "vga/power_tables.h"

#include <cmath>

#include "vga/demosaic.h"

namespace {

// Filled where it lies: the table is too large for a thread's stack.
struct ChromaGains {
    std::array<double, 65536> table{};
    ChromaGains() {
        // gain(Ya) = (Ya / Ref)^e * Ref / Ya, a power law of exponent e - 1.
        const auto anchor = [](uint32_t c) {
            const double yad = c;
            return std::pow(yad / kChromaRef, kChromaExponent) * kChromaRef / yad;
        };
        estimate_power_law(kChromaExponent - 1.0, anchor, [this](uint32_t v, double gain) { table[v] = gain; });
    }
};

}  // namespace

const std::array<double, 65536>& chroma_gain_estimates() {
    static const ChromaGains gains;
    return gains.table;
}
