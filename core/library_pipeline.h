// The library frame's picture work as an algorithm: the stages in their fixed
// order, each a function on the buffers of a plan (core/library_plan.h). The
// colour library develops and balances the raw frame into a 512x246 picture,
// which is cropped, rescaled, sharpened and fitted into a 640x480 (320x240)
// frame. Which pass runs which stage is the schedule's (core/library_schedule.h).
#pragma once

#include <cstdint>
#include <span>

#include "core/huemill_loader.h"
#include "core/library_plan.h"
#include "geometry/dib.h"
#include "geometry/resample.h"

// The colour library's picture: 512x246, rows of 1536 bytes without padding.
inline constexpr int32_t kLibraryPictureWidth = HUEM_FRAME_WIDTH;
inline constexpr int32_t kLibraryPictureHeight = HUEM_FRAME_HEIGHT;
inline constexpr uint32_t kLibraryPictureImageBytes = 1536 * 246;                              // 377856
inline constexpr uint32_t kLibraryPictureBytes = kDibHeaderBytes + kLibraryPictureImageBytes;  // 377896
// What the frame keeps of it, the same for both frames.
inline constexpr CropRect kLibraryCrop = {4, 8, 511, 239};
inline constexpr int16_t kLibraryResampleMode = 2;  // bilinear
// Bytes of the fitted DIB (header and rows) at the start of the frame's memory.
inline constexpr uint32_t kLibraryFrameDibBytes = 921640;      // 640x480
inline constexpr uint32_t kLibraryHalfFrameDibBytes = 230440;  // 320x240

// Per frame: the rescaled size, the sharpening's mode, and the fitting's
// small-frame flag and mode.
inline DibSize library_resample_target(bool half) { return half ? DibSize{254, 182} : DibSize{508, 365}; }
inline int16_t library_sharpen_mode(bool half) { return half ? int16_t{0} : int16_t{2}; }
inline int16_t library_fit_small_frame(bool half) { return half ? int16_t{1} : int16_t{0}; }
inline int16_t library_fit_mode(bool half) { return half ? int16_t{2} : int16_t{0}; }
inline uint32_t library_frame_dib_bytes(bool half) { return half ? kLibraryHalfFrameDibBytes : kLibraryFrameDibBytes; }

// The stages, in the order they develop a frame.
enum class LibraryStage : uint8_t {
    develop,        // HUEM_PROCESSCOLOR(raw, picture), the picture's header written first
    white_balance,  // HUEM_WHITEBALANCE(picture, white_balance)
    resample,       // resample_into(picture, crop, 508x365 | 254x182, bilinear, resampled)
    sharpen,        // sharpen_in_place(resampled, 2 | 0, padded and taps)
    fit,            // fit_into_frame(frame, resampled, small frame, 0 | 2, fit work)
};
inline constexpr int32_t kLibraryStages = 5;

// Writes the colour library's picture header (512x246, 24 bits) into `picture`.
void write_library_picture_header(std::span<uint8_t> picture);

// One frame on a plan: the colour library, the raw frame it reads (at least
// HUEM_RAW_FRAME_BYTES) and the white-balance value it is given.
struct LibraryRun {
    LibraryPlan& plan;
    const HuemillCalls& huemill;
    std::span<const uint8_t> raw;
    int16_t white_balance;
};

// Develops `raw` into the plan's frame (its first library_frame_dib_bytes(half)
// bytes) through every pass of the schedule; cannot fail. A raw frame shorter
// than the colour library reads is not handed to it: nothing is done.
void library_develop(LibraryPlan& plan, const HuemillCalls& huemill, std::span<const uint8_t> raw,
                     int16_t white_balance);
