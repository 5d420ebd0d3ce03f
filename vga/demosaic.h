// Demosaic: full-size luma from a sliding 2x2 window and one Cb/Cr pair per
// 2x2 block, with a luma-dependent chroma gain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

int32_t vga_luma(double r, double g, double b);
int32_t vga_average4(int32_t a, int32_t b, int32_t c, int32_t d);
// Writes all three planes of ycc; does nothing unless width and height are at
// least 2, wcd holds width x height samples and ycc three times as many.
// Runs the fastest kernel this CPU offers; all of them give the same bytes.
void vga_demosaic(std::span<const uint16_t> wcd, int16_t width, int16_t height, std::span<uint16_t> ycc);

// The readable scalar form, the twin every faster kernel is held to.
void vga_demosaic_reference(std::span<const uint16_t> wcd, int16_t width, int16_t height, std::span<uint16_t> ycc);
// Portable and faster: the luma of interior rows in the compiler's vector
// types, the chroma gain from estimates, rounded_pow only where they cannot
// decide a stored value.
void vga_demosaic_scalar(std::span<const uint16_t> wcd, int16_t width, int16_t height, std::span<uint16_t> ycc);

// The chroma gain's constants: P = (Ya / reference)^exponent, and Cr0's divisor.
inline constexpr double kChromaRef = 49152.0;
inline constexpr double kChromaExponent = 0.3448275862068966;  // 1 / 2.9
inline constexpr double kCrDivisor = 1.6;

// Pieces of the scalar form that the vector kernels reuse for the frame's
// edges and for the blocks their estimate cannot decide. Sizes are checked by
// the caller: in is W x H samples, W and H even and at least 2.
// Luma of row y, columns [x_begin, x_end), into out_row.
void demosaic_luma_span(const uint16_t* in, size_t W, size_t H, size_t y, size_t x_begin, size_t x_end,
                        uint16_t* out_row);
// Cb and Cr of the block whose top-left pixel is (2i, 2j), into its four pixels.
void demosaic_chroma_block(const uint16_t* in, const uint16_t* luma, size_t W, size_t H, size_t i, size_t j,
                           uint16_t* cb, uint16_t* cr);
// The same from the gain's estimate (chroma_gain_law()), exact where the
// estimate cannot decide.
struct PowerLaw;
void demosaic_chroma_block_estimated(const uint16_t* in, const uint16_t* luma, size_t W, size_t H, size_t i, size_t j,
                                     const PowerLaw& gain, uint16_t* cb, uint16_t* cr);
