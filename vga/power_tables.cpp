// The process-wide power law of the chroma gain, built on first use.

#include "vga/power_tables.h"

#include "platform/fork_guard.h"
#include "vga/demosaic.h"
#include "vga/rounded_pow.h"

const PowerLaw& chroma_gain_law() {
    return platform::built_once<PowerLaw>([] {
        return PowerLaw(kChromaExponent - 1.0, [](uint32_t c) {
            const double yad = c;
            return rounded_pow(yad / kChromaRef, kChromaExponent) * kChromaRef / yad;
        });
    });
}
