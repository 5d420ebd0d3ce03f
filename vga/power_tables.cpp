// The power laws of the pipeline: the chroma gain's and the pipeline gamma's,
// constants made at compile time from their generated anchors, and the exact
// values the anchors are made from.

#include "vga/power_tables.h"

#include "maths/rounded_pow.h"
#include "vga/demosaic.h"
#include "vga/power_laws.h"

double chroma_gain_exact(uint32_t c) {
    const double yad = c;
    return rounded_pow(yad / kChromaRef, kChromaExponent) * kChromaRef / yad;
}

double gamma_curve_exact(uint32_t c, double exponent) { return rounded_pow(c / 65535.0, exponent) * 65535.0; }

const PowerLaw& chroma_gain_law() { return kChromaGainLaw; }

const PowerLaw& pipeline_gamma_law() { return kPipelineGammaLaw; }
