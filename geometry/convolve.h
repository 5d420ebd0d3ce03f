// In-place integer convolution of a packed 24-bit DIB with edge replication,
// per-tap product tables and a change threshold; and the two sharpen presets.
#pragma once

#include <cstdint>
#include <span>

inline constexpr uint16_t kChannelRed = 1;    // byte 2 of a pixel
inline constexpr uint16_t kChannelGreen = 2;  // byte 1
inline constexpr uint16_t kChannelBlue = 4;   // byte 0

// Divisor in the high half, bias in the low half.
inline constexpr uint32_t divisor_bias(int16_t divisor, int16_t bias) {
    return (uint32_t{static_cast<uint16_t>(divisor)} << 16) | static_cast<uint16_t>(bias);
}

// `dib` is the whole packed picture, header included. Returns 1 when filtered,
// 0 when nothing was done (bad header, sizes or spans, or a work block not obtained).
int16_t convolve_dib(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel, int16_t kernel_width,
                     int16_t kernel_height, uint32_t divisor_and_bias, int16_t threshold);
int16_t sharpen_dib(std::span<uint8_t> dib, int16_t mode);
// The same filters with the readable per-byte loop through the product tables;
// the checker holds the fast rows to them.
int16_t convolve_dib_reference(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel,
                               int16_t kernel_width, int16_t kernel_height, uint32_t divisor_and_bias,
                               int16_t threshold);
int16_t sharpen_dib_reference(std::span<uint8_t> dib, int16_t mode);
// The fast filter with the rows of a given table (a checker's level).
struct GeometryKernels;
int16_t convolve_dib_with(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel,
                          int16_t kernel_width, int16_t kernel_height, uint32_t divisor_and_bias, int16_t threshold,
                          const GeometryKernels& kernels);
int16_t sharpen_dib_with(std::span<uint8_t> dib, int16_t mode, const GeometryKernels& kernels);
