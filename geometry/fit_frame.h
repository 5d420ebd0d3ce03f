// Fits the library job's scaled picture into its output frame: an area-coverage
// stretch, horizontal then vertical, staged inside the frame's memory itself.
#pragma once

#include <cstdint>
#include <span>

// Writes `n` weight pairs (w0, w1) for stretching by n/a into out[0 .. 2n).
void make_stretch_pattern(std::span<uint8_t> out, int16_t a, int16_t n);
// dst[i] = (src[i] * w0 + src[n + i] * w1) / (w0 + w1) for i < n, in 16 bits.
// Does nothing when the spans are short or the weights sum to 0.
void blend_rows(std::span<uint8_t> dst, std::span<const uint8_t> src, uint8_t w0, uint8_t w1, uint16_t n);
// The same, dividing byte by byte in integers: the readable form.
void blend_rows_reference(std::span<uint8_t> dst, std::span<const uint8_t> src, uint8_t w0, uint8_t w1, uint16_t n);
// The fast forms with the kernels of a given table (a checker's level).
struct GeometryKernels;
void blend_rows_with(std::span<uint8_t> dst, std::span<const uint8_t> src, uint8_t w0, uint8_t w1, uint16_t n,
                     const GeometryKernels& kernels);
// The frame's memory (room for a 640x480 packed DIB, for either frame) and the
// work memory of the fitting: the stretch pattern, then a blended row and the
// two rows it blends.
inline constexpr uint32_t kFitFrameBytes = 40 + 640 * 480 * 3;
inline constexpr uint32_t kFitWorkBytes = 9600;
// True when `source` is the one picture the frame takes (24-bit 508x365, or
// 254x182 with small_frame not 0, every row in the span) and `frame` holds
// kFitFrameBytes.
bool fit_accepts(std::span<const uint8_t> frame, std::span<const uint8_t> source, int16_t small_frame);
// Builds the frame, header and rows, at the start of `frame`, writing every byte
// of its DIB and of the work memory before reading it. With small_frame 0 and
// mode 1 it does nothing (the source is the picture), and it does nothing
// unless fit_accepts.
void fit_into_frame(std::span<uint8_t> frame, std::span<const uint8_t> source, int16_t small_frame, int16_t mode,
                    std::span<uint8_t, kFitWorkBytes> work);
// The same with the readable passes, pixel by pixel; the checker holds the fast passes to it.
void fit_into_frame_reference(std::span<uint8_t> frame, std::span<const uint8_t> source, int16_t small_frame,
                              int16_t mode, std::span<uint8_t, kFitWorkBytes> work);
void fit_into_frame_with(std::span<uint8_t> frame, std::span<const uint8_t> source, int16_t small_frame, int16_t mode,
                         std::span<uint8_t, kFitWorkBytes> work, const GeometryKernels& kernels);
