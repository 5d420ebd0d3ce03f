// The resample's two blend loops for CPUs with AVX2 (geometry/x86/), beside the
// stage's own lanes: across a source row (p0 + trunc(d fx) per byte) and down
// between two blended rows (top + trunc((bottom - top) fy) per byte).
#pragma once

#include <cstddef>
#include <cstdint>

#if ZUVA_HAVE_AVX2_KERNELS
void resample_across_avx2(const int16_t* p0, const int16_t* d, const double* fx, int16_t* out, size_t bytes);
void resample_down_avx2(const int16_t* top, const int16_t* bottom, double fy, uint8_t* dst, size_t bytes);
#endif
