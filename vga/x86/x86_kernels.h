// The x86-64 kernels of the VGA stages, one file per stage and instruction set;
// each function carries its own target attribute. Only the table files of this
// folder put them in the stages' table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vga/haze.h"
#include "vga/power_tables.h"

size_t vga_fix_defects_flags_avx2(const uint8_t* row, size_t up, size_t first, size_t last, uint8_t threshold,
                                  uint8_t dark_threshold, uint8_t* flags);
size_t vga_fix_defects_flags_avx512(const uint8_t* row, size_t up, size_t first, size_t last, uint8_t threshold,
                                    uint8_t dark_threshold, uint8_t* flags);
void vga_demosaic_avx2(std::span<const uint16_t> wcd, int16_t width, int16_t height, std::span<uint16_t> ycc);
void vga_demosaic_avx512(std::span<const uint16_t> wcd, int16_t width, int16_t height, std::span<uint16_t> ycc);
void vga_shrink_chroma_row_avx2(const uint16_t* up, const uint16_t* row0, const uint16_t* row1, const uint16_t* row2,
                                uint16_t* out, size_t first, size_t last);
void vga_expand_chroma_row_avx2(const uint16_t* row, const uint16_t* next, uint16_t* top, uint16_t* bottom,
                                size_t count);
void vga_shrink_chroma_row_avx512(const uint16_t* up, const uint16_t* row0, const uint16_t* row1, const uint16_t* row2,
                                  uint16_t* out, size_t first, size_t last);
void vga_expand_chroma_row_avx512(const uint16_t* row, const uint16_t* next, uint16_t* top, uint16_t* bottom,
                                  size_t count);
void vga_smooth_chroma_avx2(std::span<uint16_t> half, int16_t width, int16_t height);
void vga_smooth_chroma_avx512(std::span<uint16_t> half, int16_t width, int16_t height);
void vga_sharpen_row_avx2(const uint16_t* above, const uint16_t* middle, const uint16_t* below, uint16_t* out,
                          uint32_t width);
void vga_sharpen_row_avx512(const uint16_t* above, const uint16_t* middle, const uint16_t* below, uint16_t* out,
                            uint32_t width);
void haze_stretch_avx2(std::span<uint16_t> luma, HazeStretch stretch, const uint16_t* table);
void haze_stretch_avx512(std::span<uint16_t> luma, HazeStretch stretch, const uint16_t* table);
void vga_map_samples_avx2(std::span<uint16_t> samples, const uint16_t* table);
void vga_haze_tails_avx2(std::span<const uint16_t> luma, uint32_t below, uint32_t above, uint32_t* histogram);
void vga_haze_tails_avx512(std::span<const uint16_t> luma, uint32_t below, uint32_t above, uint32_t* histogram);
void gamma_segments_avx2(std::span<uint16_t, 65536> table, const PowerLaw& law, double exponent);
void ycc_row_to_bgr_avx2(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, size_t w, uint8_t* out);
void ycc_row_to_bgr_avx512(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, size_t w, uint8_t* out);
// The same with the byte permutes of AVX-512 VBMI, 32 pixels a step.
void ycc_row_to_bgr_avx512vbmi(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, size_t w, uint8_t* out);
// The expansion with its site sums, and white balance's sites, by AVX-512 VBMI
// byte permutes over the tables.
void vga_expand_row_summed_avx512vbmi(const uint8_t* in, uint16_t* out, size_t w, uint64_t& even, uint64_t& odd);
void vga_balance_sites_avx512vbmi(const uint8_t* in, uint16_t* out, size_t pairs, const uint16_t* table);
