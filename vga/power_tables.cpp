// The process-wide power law of the chroma gain, built on first use.

#include "vga/power_tables.h"

#include "maths/rounded_pow.h"
#include "vga/demosaic.h"

const PowerLaw& chroma_gain_law() {
    static const PowerLaw law(kChromaExponent - 1.0, [](uint32_t c) {
        const double yad = c;
        return rounded_pow(yad / kChromaRef, kChromaExponent) * kChromaRef / yad;
    });
    return law;
}
