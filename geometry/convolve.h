// In-place integer convolution of a packed 24-bit DIB with edge replication
// and a change threshold, in work memory the caller gives; and the two sharpen
// presets.
#pragma once

#include <cstdint>
#include <span>

inline constexpr uint16_t kChannelRed = 1;    // byte 2 of a pixel
inline constexpr uint16_t kChannelGreen = 2;  // byte 1
inline constexpr uint16_t kChannelBlue = 4;   // byte 0
inline constexpr uint16_t kAllChannels = kChannelRed | kChannelGreen | kChannelBlue;

// Divisor in the high half, bias in the low half.
inline constexpr uint32_t divisor_bias(int16_t divisor, int16_t bias) {
    return (uint32_t{static_cast<uint16_t>(divisor)} << 16) | static_cast<uint16_t>(bias);
}

// One non-zero weight of the kernel and its byte offset in the padded copy.
struct ConvolveTap {
    int32_t offset;
    int32_t weight;
};
static_assert(sizeof(ConvolveTap) == 8);

// The work memory of a convolution: the border-replicated copy of the picture
// (convolve_padded_bytes) and room for a tap per kernel element.
struct ConvolveWork {
    std::span<uint8_t> padded;
    std::span<ConvolveTap> taps;
};

// Bytes of the padded copy: (height + kh - 1) rows of 3 x (width + kw - 1); 0
// for a side that is not positive.
uint64_t convolve_padded_bytes(int16_t width, int16_t height, int16_t kernel_width, int16_t kernel_height);
// True when the filter can work on `dib` (the whole packed picture, header
// included): 24 bits, positive sides, every row in the span, a divisor other
// than 0 and a kernel of kernel_width x kernel_height weights.
bool convolve_accepts(std::span<const uint8_t> dib, std::span<const int16_t> kernel, int16_t kernel_width,
                      int16_t kernel_height, uint32_t divisor_and_bias);
// Filters the picture's rows in place; the header is left alone, every byte
// of the work memory it uses is written before it is read. Does nothing unless
// convolve_accepts and the work memory is large enough.
void convolve_in_place(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel, int16_t kernel_width,
                       int16_t kernel_height, uint32_t divisor_and_bias, int16_t threshold, ConvolveWork work);

// The sharpen presets: mode 0 the mild one, any other the strong one; all
// three channels, 3x3.
inline constexpr int16_t kSharpenSide = 3;
struct SharpenPreset {
    std::span<const int16_t> kernel;
    uint32_t divisor_and_bias;
    int16_t threshold;
};
SharpenPreset sharpen_preset(int16_t mode);
void sharpen_in_place(std::span<uint8_t> dib, int16_t mode, ConvolveWork work);

// The same filters with the readable per-byte loop over the taps; the checker
// holds the fast rows to them.
void convolve_in_place_reference(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel,
                                 int16_t kernel_width, int16_t kernel_height, uint32_t divisor_and_bias,
                                 int16_t threshold, ConvolveWork work);
void sharpen_in_place_reference(std::span<uint8_t> dib, int16_t mode, ConvolveWork work);
// The fast filter with the rows of a given table (a checker's level).
struct GeometryKernels;
void convolve_in_place_with(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel,
                            int16_t kernel_width, int16_t kernel_height, uint32_t divisor_and_bias, int16_t threshold,
                            ConvolveWork work, const GeometryKernels& kernels);
void sharpen_in_place_with(std::span<uint8_t> dib, int16_t mode, ConvolveWork work, const GeometryKernels& kernels);
