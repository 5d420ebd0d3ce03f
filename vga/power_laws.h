// The pipeline's two power laws as constants, made at compile time from their
// generated anchors: the chroma gain's and the pipeline gamma's.
#pragma once

#include "vga/demosaic.h"
#include "vga/power_anchors.h"
#include "vga/power_tables.h"

inline constexpr PowerLaw kChromaGainLaw(kChromaExponent - 1.0, power_anchors::kChromaGain);
inline constexpr PowerLaw kPipelineGammaLaw(1.0 / (power_anchors::kGamma / 100.0), power_anchors::kPipelineGamma);
