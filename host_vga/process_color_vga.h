// The VGA pipeline as the old host's callers know it: HUEM_ProcessColorVGA makes
// the host's memory requests at their points, writes its debugger lines, and
// reports to the process-wide progress hook, running the plan step by step.
#pragma once

#include <cstdint>

using HuemProgressProc = int16_t (*)(uint32_t user, int32_t step, int32_t total);

// Returns a new packed DIB the caller releases with global_release, or null.
// `raw` holds width x height samples and is defect-corrected in place. A stage
// whose own memory is refused writes its line and is left out; the run goes on.
uint8_t* HUEM_ProcessColorVGA(uint8_t* raw, int16_t width, int16_t height);

void HUEM_SetProgressProc(HuemProgressProc proc, uint32_t user);
void HUEM_GetProgressProc(HuemProgressProc* proc, uint32_t* user);
int16_t vga_report_progress(int32_t step, int32_t total);
