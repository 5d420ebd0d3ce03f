// Fits the library job's scaled picture into its output frame: an area-coverage
// stretch, horizontal then vertical, staged inside the frame block itself.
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
// Returns the frame (at the start of `frame`), the source itself for flag 0 with
// mode 1, or an empty span when the picture cannot be fitted: a source other than
// 24-bit 508x365 (254x182 for the small frame), a frame block under 921640 bytes,
// or no work buffer.
std::span<uint8_t> fit_dib_to_frame(std::span<uint8_t> frame, std::span<uint8_t> source, int16_t small_frame,
                                    int16_t mode);
// The same with the readable passes, pixel by pixel; the checker holds the fast passes to it.
std::span<uint8_t> fit_dib_to_frame_reference(std::span<uint8_t> frame, std::span<uint8_t> source, int16_t small_frame,
                                              int16_t mode);
std::span<uint8_t> fit_dib_to_frame_with(std::span<uint8_t> frame, std::span<uint8_t> source, int16_t small_frame,
                                         int16_t mode, const GeometryKernels& kernels);
