// Pipeline driver: owns the working buffers, runs the stages in their fixed
// order and reports progress after each one, to the process-wide hook or to a
// sink of the caller's own.

#include "vga/pipeline.h"

#include "geometry/dib.h"
#include "platform/debug_output.h"
#include "platform/memory.h"
#include "vga/demosaic.h"
#include "vga/expand_chroma.h"
#include "vga/fix_defects.h"
#include "vga/gamma_correct.h"
#include "vga/haze.h"
#include "vga/sharpen_luma.h"
#include "vga/shrink_chroma.h"
#include "vga/smooth_chroma.h"
#include "vga/white_balance.h"
#include "vga/ycc_to_dib.h"

namespace {

HuemProgressProc g_progress = nullptr;
uint32_t g_progress_user = 0;

constexpr int16_t kGamma = 170;

void report_to_hook(void* /*context*/, int32_t step, int32_t total) { vga_report_progress(step, total); }

}  // namespace

bool vga_size_accepted(int16_t w, int16_t h) {
    return w >= kVgaMinSide && w <= kVgaMaxSide && h >= kVgaMinSide && h <= kVgaMaxSide && w % 2 == 0 && h % 2 == 0;
}

void HUEM_SetProgressProc(HuemProgressProc proc, uint32_t user) {
    g_progress = proc;
    g_progress_user = user;
}

void HUEM_GetProgressProc(HuemProgressProc* proc, uint32_t* user) {
    if (proc != nullptr) *proc = g_progress;
    if (user != nullptr) *user = g_progress_user;
}

int16_t vga_report_progress(int32_t step, int32_t total) {
    if (g_progress == nullptr) return 1;
    return g_progress(g_progress_user, step, total);
}

uint8_t* HUEM_ProcessColorVGA(uint8_t* raw, int16_t w, int16_t h) {
    return vga_process_frame(raw, w, h, VgaProgressSink{report_to_hook, nullptr});
}

uint8_t* vga_process_frame(uint8_t* raw, int16_t w, int16_t h, VgaProgressSink sink) {
    const auto report = [sink](int32_t step) {
        if (sink.report != nullptr) sink.report(sink.context, step, kVgaProgressSteps);
    };
    if (raw == nullptr || !vga_size_accepted(w, h)) return nullptr;
    const auto n = static_cast<uint32_t>(int32_t{w} * int32_t{h});
    const auto hw = static_cast<int16_t>(w / 2);
    const auto hh = static_cast<int16_t>(h / 2);
    const std::span<uint8_t> mosaic{raw, n};

    vga_fix_defects(mosaic, w, h, kVgaDefectThreshold);
    report(0);

    GlobalBlock wcd_block(2 * n);
    if (!wcd_block) {
        OutputDebugString("HUEM_ProcessColorVGA: unable to allocate wcd\n");
        return nullptr;
    }
    const auto wcd = wcd_block.as<uint16_t>();
    // Widening and expansion in one pass that also sums the sites; white
    // balance then rewrites the red and blue sites from their codes. Each step
    // is reported, and the gain blocks are requested, as before.
    const MosaicSiteSums sums = vga_load_expand_and_sum_raw(mosaic, w, h, wcd);
    report(1);
    report(2);
    vga_white_balance_from_codes(mosaic, w, h, sums, wcd);
    report(3);

    GlobalBlock ycc_block(6 * n);
    if (!ycc_block) {
        OutputDebugString("HUEM_ProcessColorVGA: unable to allocate ycc\n");
        return nullptr;
    }
    const auto ycc = ycc_block.as<uint16_t>();
    const auto cb = ycc.subspan(n, n);
    const auto cr = ycc.subspan(2 * size_t{n}, n);
    vga_demosaic(wcd, w, h, ycc);
    report(4);
    // Haze measures, then gamma applies the stretch and its own table in one
    // pass; each step's blocks are requested, and reported, as before.
    const HazeStretch stretch = vga_haze_measure(ycc, w, h);
    report(5);
    vga_gamma_correct_after_haze(ycc, w, h, kGamma, stretch);
    report(6);
    vga_sharpen_luma(ycc, w, h);
    report(7);

    vga_init_dct();
    {
        GlobalBlock scratch_block(n);
        if (!scratch_block) return nullptr;
        const auto scratch = scratch_block.as<uint16_t>();
        vga_shrink_chroma(cb, w, h, scratch);
        report(8);
        vga_smooth_chroma(scratch, hw, hh);
        report(9);
        vga_expand_chroma(scratch, hw, hh, cb);
        report(10);
        vga_shrink_chroma(cr, w, h, scratch);
        report(11);
        vga_smooth_chroma(scratch, hw, hh);
        report(12);
        vga_expand_chroma(scratch, hw, hh, cr);
        report(13);
    }

    const uint16_t stride = dib_stride(w, 24);
    GlobalBlock lpbi(kDibHeaderBytes + uint32_t{stride} * static_cast<uint32_t>(h));
    if (!lpbi) {
        OutputDebugString("HUEM_ProcessColorVGA: unable to allocate lpbi\n");
        return nullptr;
    }
    BitmapInfoHeader header;
    header.biWidth = w;
    header.biHeight = h;
    header.biSizeImage = uint32_t{stride} * static_cast<uint32_t>(h);
    write_dib_header(lpbi.bytes(), header);
    vga_ycc_to_dib(ycc, w, h, lpbi.bytes());
    report(14);
    return lpbi.release().data();
}
