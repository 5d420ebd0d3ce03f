// The VGA stages' kernels in one table per process, filled once from the
// readable forms up through every level this CPU runs; a stage calls through
// vga_kernels() and never asks the CPU itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/cpu_features.h"
#include "vga/haze.h"
#include "vga/power_tables.h"

struct VgaKernels {
    // fix_defects: marks in `flags` the sites of row columns [first, last) that
    // pass the bright or the dark test (fix_defects_kernel.h's flags), and
    // returns the column where marking stopped (every site from there on takes
    // the whole test).
    size_t (*fix_defects_flags)(const uint8_t* row, size_t up, size_t first, size_t last, uint8_t threshold,
                                uint8_t dark_threshold, uint8_t* flags);
    // expand_and_sum: one row of 8-bit codes to samples (vga_expanded_samples),
    // the upper bytes of its w / 2 pairs' even and odd samples added to the sums.
    void (*expand_row_summed)(const uint8_t* in, uint16_t* out, size_t w, uint64_t& even, uint64_t& odd);
    // balance_codes: out[2q] = table[in[2q]] for q below `pairs`; the odd sites
    // are not touched.
    void (*balance_sites)(const uint8_t* in, uint16_t* out, size_t pairs, const uint16_t* table);
    // demosaic: the whole stage.
    void (*demosaic)(std::span<const uint16_t> wcd, int16_t width, int16_t height, std::span<uint16_t> ycc);
    // shrink_chroma: half-size outputs first..last-1 of a row away from the edges.
    void (*shrink_chroma_row)(const uint16_t* up, const uint16_t* row0, const uint16_t* row1, const uint16_t* row2,
                              uint16_t* out, size_t first, size_t last);
    // expand_chroma: the 2x2 groups of half-size columns 0..count-1.
    void (*expand_chroma_row)(const uint16_t* row, const uint16_t* next, uint16_t* top, uint16_t* bottom, size_t count);
    // smooth_chroma: the whole plane.
    void (*smooth_chroma)(std::span<uint16_t> half, int16_t width, int16_t height);
    // sharpen_luma: one output row from the ring's three padded rows.
    void (*sharpen_row)(const uint16_t* above, const uint16_t* middle, const uint16_t* below, uint16_t* out,
                        uint32_t width);
    // haze: the stretch of the luma, then `table` where it is not null.
    void (*haze_stretch)(std::span<uint16_t> luma, HazeStretch stretch, const uint16_t* table);
    // measure_haze: the counts of the samples below `below` or above `above`
    // added to their histogram entries.
    void (*haze_tails)(std::span<const uint16_t> luma, uint32_t below, uint32_t above, uint32_t* histogram);
    // stretch_and_gamma: every sample through a 65536-entry table.
    void (*map_samples)(std::span<uint16_t> samples, const uint16_t* table);
    // gamma_correct: the estimated table's entries 1..65535.
    void (*gamma_segments)(std::span<uint16_t, 65536> table, const PowerLaw& law, double exponent);
    // ycc_to_dib: one row of samples to B, G, R bytes.
    void (*ycc_row_to_bgr)(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, size_t w, uint8_t* out);
};

// The table the stages use: every level this process runs.
const VgaKernels& vga_kernels();
// The table filled up to `level` only, for the checkers and benchmarks that
// hold each level to the one below.
VgaKernels vga_kernels_up_to(KernelLevel level);

// One filler per instruction set, each in its folder's table file: it replaces
// the entries that have a kernel of its own and leaves the rest.
void fill_vga_kernels_avx2(VgaKernels& kernels);
void fill_vga_kernels_avx512(VgaKernels& kernels);
void fill_vga_kernels_simd128(VgaKernels& kernels);
