// Gamma correction: a power-law tone curve applied to the luma through a table.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// Runs the fastest way to the table this process has, building it in `table`
// (every entry written before the luma is mapped); all give the same bytes.
void vga_gamma_correct(std::span<uint16_t> ycc, int16_t width, int16_t height, int16_t gamma,
                       std::span<uint16_t, 65536> table);
// The readable form: every entry from the correctly rounded pow, the twin the faster ways are held to.
void vga_gamma_correct_reference(std::span<uint16_t> ycc, int16_t width, int16_t height, int16_t gamma,
                                 std::span<uint16_t, 65536> table);

// The gamma table: entry i = (i / 65535)^(100 / gamma) x 65535, truncated.
void build_gamma_table_reference(std::span<uint16_t, 65536> table, int16_t gamma);
// The same entries, from power estimates where the exponent lies in (0, 1]
// (gamma of 100 and above); other gammas take the reference way. The fast
// build fills the segments with the process's kernel, the other with a given table's.
void build_gamma_table_fast(std::span<uint16_t, 65536> table, int16_t gamma);
struct VgaKernels;
void build_gamma_table_with(std::span<uint16_t, 65536> table, int16_t gamma, const VgaKernels& kernels);
// Pieces shared by the estimated builds. The entry of i from the estimate of
// its segment (anchor index k), exact where the estimate cannot decide; the
// plain fill of every segment from entry 1 on (VgaKernels::gamma_segments).
struct PowerLaw;
uint16_t gamma_entry_estimated(const PowerLaw& law, uint32_t k, double anchor, uint32_t i, double exponent);
void gamma_segments_scalar(std::span<uint16_t, 65536> table, const PowerLaw& law, double exponent);

// The table of the pipeline's gamma 170, a constant made at compile time
// (vga/pipeline_gamma_table.cpp).
const std::array<uint16_t, 65536>& pipeline_gamma_table();

// Table entry for a curve value. The limit is tested on the real value, so an
// infinite or huge result (negative gamma) becomes 65535 instead of reaching an
// undefined conversion; NaN cannot arise (the base is positive) but would take
// the same branch. Non-decreasing in v.
constexpr uint16_t gamma_to_entry(double v) {
    if (!(v <= 65535.0)) return 65535;
    if (v < 1.0) return 0;
    return static_cast<uint16_t>(static_cast<int32_t>(v));
}
