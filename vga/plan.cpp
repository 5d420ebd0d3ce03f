// Lays out a plan's buffers: the sizes of each for a frame size, and one block
// carved into them at cache-line boundaries.

#include "vga/plan.h"

#include <new>

#include "geometry/dib.h"
#include "platform/block_carver.h"
#include "vga/pipeline.h"
#include "vga/sharpen_luma.h"

namespace {

constexpr size_t kLevels = 65536;

// Lays the plan out on `base`, or only counts the bytes when base is null.
size_t lay_out(OwnedVgaPlan& owned, std::byte* base) {
    VgaPlan& plan = owned.plan;
    const VgaPlanSizes sizes = vga_plan_sizes(plan.width, plan.height);
    platform::BlockCarver carve{base};
    plan.wcd = carve.take<uint16_t>(sizes.wcd);
    plan.ycc = carve.take<uint16_t>(sizes.ycc);
    plan.chroma = carve.take<uint16_t>(sizes.chroma);
    plan.sharpen_ring = carve.take<uint16_t>(sizes.sharpen_ring);
    plan.histogram = carve.take<uint32_t>(sizes.histogram);
    plan.luma_map = carve.take<uint16_t>(sizes.luma_map);
    plan.dib = carve.take<uint8_t>(sizes.dib);
    owned.mosaic = carve.take<uint8_t>(sizes.wcd);
    return carve.offset;
}

}  // namespace

VgaPlanSizes vga_plan_sizes(int16_t width, int16_t height) {
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    const size_t n = w * h;
    return {.wcd = n,
            .ycc = 3 * n,
            .chroma = (w / 2) * (h / 2),
            .sharpen_ring = vga_sharpen_ring_size(width),
            .histogram = kLevels,
            .luma_map = kLevels,
            .dib = kDibHeaderBytes + size_t{dib_stride(width, 24)} * h};
}

std::unique_ptr<OwnedVgaPlan> vga_make_plan(int16_t width, int16_t height) {
    if (!vga_size_accepted(width, height)) return nullptr;
    // The throwing forms, caught here, so a program that replaces the
    // allocation functions sees every request of the plan.
    try {
        auto owned = std::make_unique<OwnedVgaPlan>();
        owned->plan.width = width;
        owned->plan.height = height;
        owned->capacity = lay_out(*owned, nullptr);
        // Bytes by default-initialisation: no pass reads one it has not written.
        owned->storage.reset(new std::byte[owned->capacity]);
        lay_out(*owned, owned->storage.get());
        return owned;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

OwnedVgaPlan* vga_keep_plan(std::unique_ptr<OwnedVgaPlan>& kept, int16_t width, int16_t height) {
    if (kept && kept->plan.width == width && kept->plan.height == height) return kept.get();
    if (!vga_size_accepted(width, height)) {
        kept.reset();
        return nullptr;
    }
    if (kept) {
        OwnedVgaPlan resized;
        resized.plan.width = width;
        resized.plan.height = height;
        if (lay_out(resized, nullptr) <= kept->capacity) {
            kept->plan.width = width;
            kept->plan.height = height;
            lay_out(*kept, kept->storage.get());
            return kept.get();
        }
    }
    kept.reset();
    kept = vga_make_plan(width, height);
    return kept.get();
}
