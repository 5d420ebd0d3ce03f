// Fuzzes the VGA colour pipeline on arbitrary mosaics at accepted sizes (mostly
// small, now and then up to the largest) and at refused ones. The mosaic buffer
// is exactly width x height bytes, so any read or write past it is caught. The
// old entry point's picture (fresh zero-filled blocks) is held to the one a
// plan kept from input to input develops, whatever that plan held before.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "fuzz/input_reader.h"
#include "geometry/dib.h"
#include "host/fault_seam.h"
#include "host/memory.h"
#include "host_vga/process_color_vga.h"
#include "vga/pipeline.h"
#include "vga/plan.h"

namespace {

// An even side: 2..32 or 2..128 from one byte, or 2..kVgaMaxSide from two.
int16_t tiny_side(fuzz::InputReader& in) { return static_cast<int16_t>(2 + 2 * (in.u8() % 16)); }
int16_t small_side(fuzz::InputReader& in) { return static_cast<int16_t>(2 + 2 * (in.u8() % 64)); }
int16_t any_side(fuzz::InputReader& in) { return static_cast<int16_t>(2 + 2 * (in.u16() % (kVgaMaxSide / 2))); }

// Sides the pipeline must refuse, besides whatever raw 16-bit value comes in.
constexpr int16_t kEdgeSides[] = {0, 1, -1, -2, 3, 2727, 2729, 2730, INT16_MIN, INT16_MAX, 2728, 2};

// Refused mosaics wider than this get a one-byte buffer: a refusal reads nothing.
constexpr int64_t kMaxRefusedBuffer = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    const uint8_t kind = in.u8();
    int16_t w = 0;
    int16_t h = 0;
    // Most mosaics are tiny, since a developed pixel costs about a microsecond
    // under the sanitizers and every input also pays for the per-call tables.
    if (kind < 160) {
        w = tiny_side(in);
        h = tiny_side(in);
    } else if (kind < 208) {
        w = small_side(in);
        h = small_side(in);
    } else if (kind < 216) {
        // Large on one side only, so the picture stays quick to develop.
        w = any_side(in);
        h = small_side(in);
        if ((kind & 1) != 0) std::swap(w, h);
    } else if (kind < 218) {
        w = any_side(in);
        h = any_side(in);
    } else {
        w = (kind & 1) != 0 ? in.pick(kEdgeSides) : in.i16();
        h = (kind & 2) != 0 ? in.pick(kEdgeSides) : in.i16();
        if (vga_size_accepted(w, h)) w = static_cast<int16_t>(w | 1);  // this branch is for refusals
    }

    const bool ok = vga_size_accepted(w, h);
    const int64_t area = int64_t{w} * int64_t{h};
    const size_t buffer_size = ok || (area > 0 && area <= kMaxRefusedBuffer) ? static_cast<size_t>(area) : 1;
    std::vector<uint8_t> raw(buffer_size);
    fuzz::tile(raw, in.rest());

    const std::vector<uint8_t> mosaic = raw;
    const host::Tally before = host::tally();
    uint8_t* dib = HUEM_ProcessColorVGA(raw.data(), w, h);
    if (!ok) {
        if (dib != nullptr) fuzz::fail("refused size gave a picture");
        if (host::tally().allocations != before.allocations) fuzz::fail("refused size allocated");
        return 0;
    }
    if (dib == nullptr) fuzz::fail("accepted size gave no picture");
    const HGLOBAL handle = GlobalHandle(dib);
    const uint32_t expected = kDibHeaderBytes + uint32_t{dib_stride(w, 24)} * static_cast<uint32_t>(h);
    if (GlobalSize(handle) != expected) fuzz::fail("picture block of the wrong size");
    const BitmapInfoHeader header = read_dib_header({dib, expected});
    if (header.biWidth != w || header.biHeight != h || header.biBitCount != 24) fuzz::fail("picture header");
    static std::unique_ptr<OwnedVgaPlan> kept;
    OwnedVgaPlan* const plan = vga_keep_plan(kept, w, h);
    if (plan == nullptr) fuzz::fail("no plan for an accepted size");
    std::copy(mosaic.begin(), mosaic.end(), plan->mosaic.begin());
    vga_develop(plan->plan, plan->mosaic, {});
    if (!std::equal(plan->plan.dib.begin(), plan->plan.dib.end(), dib, dib + expected)) {
        fuzz::fail("a kept plan's picture differs");
    }
    global_release(dib);
    if (host::tally().live_blocks != before.live_blocks) fuzz::fail("memory block left allocated");
    return 0;
}
