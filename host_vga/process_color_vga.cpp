// HUEM_ProcessColorVGA on top of the plan: the host's blocks serve as the plan's
// buffers, requested at the points and in the order the host's callers rely
// on; where a stage keeps a smaller table than the host's block, the block is
// still requested, as a probe, and held while the stage runs. A refused
// buffer of the driver ends the run; a refused stage block leaves that stage
// out.

#include "host_vga/process_color_vga.h"

#include <array>
#include <initializer_list>
#include <span>

#include "geometry/dib.h"
#include "host/debug_output.h"
#include "host/memory.h"
#include "vga/pipeline.h"
#include "vga/schedule.h"
#include "vga/sharpen_luma.h"
#include "vga/smooth_chroma.h"

namespace {

HuemProgressProc g_progress = nullptr;
uint32_t g_progress_user = 0;

constexpr uint32_t kLevels = 65536;

// The blocks a pass holds while it runs, released once it has.
struct HeldBlocks {
    std::array<GlobalBlock, 2> blocks;
    // Requests every size before testing any, as the stages always have; true
    // when all were had.
    bool request(std::initializer_list<uint32_t> sizes) {
        size_t count = 0;
        for (const uint32_t bytes : sizes) blocks.at(count++) = GlobalBlock(bytes);
        bool all = true;
        for (size_t i = 0; i < count; ++i) all = all && static_cast<bool>(blocks[i]);
        return all;
    }
    void release() {
        for (GlobalBlock& b : blocks) b.reset();
    }
};

// One of the driver's own buffers: refused, its line (where it has one) and
// false, which ends the run.
bool request_buffer(GlobalBlock& block, uint32_t bytes, const char* line) {
    block = GlobalBlock(bytes);
    if (block) return true;
    if (line != nullptr) OutputDebugString(line);
    return false;
}

// A stage's blocks: refused, its line and the stage left out.
void request_stage_blocks(VgaRun& run, VgaStage stage, HeldBlocks& held, std::initializer_list<uint32_t> sizes,
                          const char* line) {
    if (held.request(sizes)) return;
    OutputDebugString(line);
    run.left_out[size_t(stage)] = true;
}

}  // namespace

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
    if (raw == nullptr || !vga_size_accepted(w, h)) return nullptr;
    const auto n = static_cast<uint32_t>(int32_t{w} * int32_t{h});
    VgaPlan plan;
    plan.width = w;
    plan.height = h;
    VgaRun run{plan, std::span<uint8_t>{raw, n}};
    // The driver's own buffers, kept to the end of the run (lpbi handed over).
    GlobalBlock wcd, ycc, scratch, lpbi;

    for (const VgaPass& pass : vga_schedule()) {
        HeldBlocks held;
        switch (pass.first) {
            case VgaStage::load_raw:
                if (!request_buffer(wcd, 2 * n, "HUEM_ProcessColorVGA: unable to allocate wcd\n")) return nullptr;
                plan.wcd = wcd.as<uint16_t>();
                break;
            case VgaStage::white_balance:
                // Two tables of every sample value; the pass needs one entry per code.
                request_stage_blocks(run, pass.first, held, {kLevels * 2, kLevels * 2},
                                     "vga_white_balance: memory allocation failed\n");
                break;
            case VgaStage::demosaic:
                if (!request_buffer(ycc, 6 * n, "HUEM_ProcessColorVGA: unable to allocate ycc\n")) return nullptr;
                plan.ycc = ycc.as<uint16_t>();
                break;
            case VgaStage::haze:
                // The level table (unused: the stretch is computed per sample), then the histogram.
                request_stage_blocks(run, pass.first, held, {kLevels * 2, kLevels * 4},
                                     "vga_haze: memory allocation failed\n");
                if (!run.left_out[size_t(pass.first)]) plan.histogram = held.blocks[1].as<uint32_t>();
                break;
            case VgaStage::gamma:
                request_stage_blocks(run, pass.first, held, {kLevels * 2},
                                     "vga_gamma_correct: memory allocation failed\n");
                if (!run.left_out[size_t(pass.first)]) plan.luma_map = held.blocks[0].as<uint16_t>();
                break;
            case VgaStage::sharpen_luma:
                request_stage_blocks(run, pass.first, held,
                                     {static_cast<uint32_t>(vga_sharpen_ring_size(w) * sizeof(uint16_t))},
                                     "vga_sharpen_luma: memory allocation failed\n");
                if (!run.left_out[size_t(pass.first)]) plan.sharpen_ring = held.blocks[0].as<uint16_t>();
                break;
            case VgaStage::shrink_cb:
                vga_init_dct();
                // Twice the half-size plane; no line of its own.
                if (!request_buffer(scratch, n, nullptr)) return nullptr;
                plan.chroma = scratch.as<uint16_t>();
                break;
            case VgaStage::to_dib:
                scratch.reset();
                if (!request_buffer(lpbi, kDibHeaderBytes + uint32_t{dib_stride(w, 24)} * static_cast<uint32_t>(h),
                                    "HUEM_ProcessColorVGA: unable to allocate lpbi\n")) {
                    return nullptr;
                }
                plan.dib = lpbi.bytes();
                break;
            default: break;
        }
        pass.run(run);
        held.release();
        for (auto step = int32_t(pass.first); step <= int32_t(pass.last); ++step) {
            vga_report_progress(step, kVgaProgressSteps);
        }
    }
    return lpbi.release().data();
}
