// The VGA colour pipeline: develops an 8-bit Bayer mosaic into a packed 24-bit
// DIB through its stages in a fixed order, with an optional progress hook.
#pragma once

#include <cstdint>

using HuemProgressProc = int16_t (*)(uint32_t user, int32_t step, int32_t total);

inline constexpr int32_t kVgaProgressSteps = 15;
inline constexpr int16_t kVgaMinSide = 2;
inline constexpr int16_t kVgaMaxSide = 2728;
// The threshold the pipeline gives its defect stage (vga_fix_defects).
inline constexpr int16_t kVgaDefectThreshold = 24;

// True for the frame sizes the pipeline develops: even sides from 2 to 2728.
bool vga_size_accepted(int16_t width, int16_t height);

// Returns a new packed DIB the caller releases with global_release, or null.
// `raw` holds width x height samples and is defect-corrected in place.
uint8_t* HUEM_ProcessColorVGA(uint8_t* raw, int16_t width, int16_t height);

// Where one run reports its steps: `report` (may be null) gets `context`, the
// step and the total after each stage. Lets a caller follow its own run without
// the process-wide hook.
struct VgaProgressSink {
    void (*report)(void* context, int32_t step, int32_t total) = nullptr;
    void* context = nullptr;
};

// HUEM_ProcessColorVGA with the progress going to `sink` instead of the hook.
uint8_t* vga_process_frame(uint8_t* raw, int16_t width, int16_t height, VgaProgressSink sink);

void HUEM_SetProgressProc(HuemProgressProc proc, uint32_t user);
void HUEM_GetProgressProc(HuemProgressProc* proc, uint32_t* user);
int16_t vga_report_progress(int32_t step, int32_t total);
