// The picture operations as the six-field command's host knows them: each
// takes its result and work memory as the host's global blocks, requested at
// the points, in the order and of the sizes its callers rely on, and reports a
// refused block as the operation always has; the work itself is the geometry
// stage's.
#pragma once

#include <cstdint>
#include <span>

#include "geometry/resample.h"

// Returns the new picture (a global block the caller releases), the source
// itself when no new picture can be made (the block refused, or a source the
// stage cannot address), or an empty span for an empty source. A zero
// biSizeImage of the source is filled in first. `rect` may be null.
std::span<uint8_t> resample_dib(std::span<uint8_t> source, const CropRect* rect, DibSize target, int16_t mode);
// Filters `dib` in place with a padded copy, a tap list and a block per
// non-zero weight from the host. 1 when filtered, 0 when nothing was done (a
// picture or kernel the stage does not take, or a block refused).
int16_t convolve_dib(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel, int16_t kernel_width,
                     int16_t kernel_height, uint32_t divisor_and_bias, int16_t threshold);
int16_t sharpen_dib(std::span<uint8_t> dib, int16_t mode);
// Returns the frame (at the start of `frame`), the source itself for flag 0 with
// mode 1, or an empty span when the picture cannot be fitted (a source other
// than the frame takes, a frame block too small, or the work buffer refused).
std::span<uint8_t> fit_dib_to_frame(std::span<uint8_t> frame, std::span<uint8_t> source, int16_t small_frame,
                                    int16_t mode);

// The same with the stages' readable forms, for the differential fuzzing.
std::span<uint8_t> resample_dib_reference(std::span<uint8_t> source, const CropRect* rect, DibSize target,
                                          int16_t mode);
int16_t convolve_dib_reference(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel,
                               int16_t kernel_width, int16_t kernel_height, uint32_t divisor_and_bias,
                               int16_t threshold);
int16_t sharpen_dib_reference(std::span<uint8_t> dib, int16_t mode);
std::span<uint8_t> fit_dib_to_frame_reference(std::span<uint8_t> frame, std::span<uint8_t> source, int16_t small_frame,
                                              int16_t mode);
