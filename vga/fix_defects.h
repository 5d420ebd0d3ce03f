// Defect pixel correction: replaces isolated hot and dead sites of the 8-bit
// mosaic by the median of themselves and their four same-colour neighbours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

int32_t vga_compare_samples(int32_t a, int32_t b);
// Corrects raw in place; a span shorter than width x height is left alone.
void vga_fix_defects(std::span<uint8_t> raw, int16_t width, int16_t height, int16_t threshold);
// The readable form of the same pass, site by site; the checker holds the fast pass to it.
void vga_fix_defects_reference(std::span<uint8_t> raw, int16_t width, int16_t height, int16_t threshold);

// The fast pass with the flags of a given table (a checker's level).
struct VgaKernels;
void vga_fix_defects_with(std::span<uint8_t> raw, int16_t width, int16_t height, int16_t threshold,
                          const VgaKernels& kernels);

// The candidate flags of the fast pass (VgaKernels::fix_defects_flags): the
// readable form marks nothing and leaves every site to the exact test.
size_t vga_fix_defects_flags_none(const uint8_t* row, size_t up, size_t first, size_t last, uint8_t threshold,
                                  uint8_t dark_threshold, uint8_t* flags);
size_t vga_fix_defects_flags_vector(const uint8_t* row, size_t up, size_t first, size_t last, uint8_t threshold,
                                    uint8_t dark_threshold, uint8_t* flags);
