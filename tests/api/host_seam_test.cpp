// The public API with the host layer in reach: neither a VGA frame nor a
// library frame asks the host for anything, a missing colour library gives its
// own error, and the process-wide progress hook is left to the old entry point.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "api/dib_picture.h"
#include "core/huemill_loader.h"
#include "core/library_pipeline.h"
#include "host/memory.h"
#include "host_library/library_frame_blocks.h"
#include "host_vga/process_color_vga.h"
#include "test_support.h"
#include "zuvaimg/zuvaimg.h"

using testing_support::read_file;
using testing_support::SeamGuard;
using testing_support::seeded_bytes;

namespace {

const std::string kSamples = std::string(ZUVA_SOURCE_DIR) + "/samples/";

}  // namespace

// develop_vga develops on the thread's kept plan: it asks the old host for no
// block and writes no line, and its pictures stay the old entry point's as
// the frame size changes from call to call.
TEST(PublicApiSeam, DevelopVgaLeavesTheHostAlone) {
    for (const auto& [w, h] : std::vector<std::pair<int16_t, int16_t>>{{32, 24}, {32, 24}, {66, 34}, {32, 24}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const std::vector<uint8_t> mosaic = seeded_bytes(size_t(w) * h, uint32_t(w + h));
        zuvaimg::Result r = zuvaimg::Error::out_of_memory;
        {
            SeamGuard guard;
            r = zuvaimg::develop_vga(mosaic, w, h);
            EXPECT_EQ(host::tally().allocations, 0u);
            EXPECT_TRUE(guard.lines.empty());
        }
        ASSERT_TRUE(r);
        auto copy = mosaic;
        uint8_t* dib = HUEM_ProcessColorVGA(copy.data(), w, h);
        ASSERT_NE(dib, nullptr);
        const zuvaimg::Picture old = zuva_api::picture_from_dib({dib, GlobalSize(GlobalHandle(dib))});
        global_release(dib);
        EXPECT_EQ(r->rgb, old.rgb);
    }
}

// develop_library_frame develops on the thread's kept plan: it asks the old
// host for no block, and its pictures stay the six-field job's as the frame
// size changes from call to call.
TEST(PublicApiSeam, DevelopLibraryFrameLeavesTheHostAlone) {
    const std::vector<uint8_t> chart = read_file(kSamples + "chart_library.raw");
    const std::vector<uint8_t> noise = seeded_bytes(chart.size(), 5);
    const HuemillCalls* huemill = huemill_calls();
    ASSERT_NE(huemill, nullptr);
    for (const auto& [frame, half] : std::vector<std::pair<const std::vector<uint8_t>*, bool>>{
             {&chart, false}, {&noise, false}, {&chart, true}, {&noise, false}, {&noise, true}}) {
        SCOPED_TRACE(std::string(frame == &chart ? "chart" : "noise") + (half ? ", half" : ""));
        zuvaimg::Result r = zuvaimg::Error::out_of_memory;
        {
            SeamGuard guard;
            r = zuvaimg::develop_library_frame(*frame, 1, half);
            EXPECT_EQ(host::tally().allocations, 0u);
            EXPECT_TRUE(guard.lines.empty());
        }
        ASSERT_TRUE(r);
        GlobalBlock raw(static_cast<uint32_t>(frame->size()));
        std::copy(frame->begin(), frame->end(), raw.data());
        const GlobalBlock out = develop_library_block(*huemill, std::move(raw), 1, half ? int16_t{1} : int16_t{0});
        ASSERT_TRUE(out);
        EXPECT_EQ(r->rgb, zuva_api::picture_from_dib(out.bytes().first(library_frame_dib_bytes(half))).rgb);
    }
}

TEST(PublicApiSeam, MissingColourLibrary) {
    const HuemillCalls missing{};
    set_huemill_override(&missing);
    SeamGuard guard;
    const zuvaimg::Result r = zuvaimg::develop_library_frame(std::vector<uint8_t>(125952), 1, false);
    set_huemill_override(nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.code(), zuvaimg::Error::no_colour_library);
    EXPECT_EQ(host::tally().allocations, 0u);
}

namespace {

int g_hook_calls = 0;
int16_t counting_hook(uint32_t user, int32_t /*step*/, int32_t total) {
    EXPECT_EQ(user, 77u);
    EXPECT_EQ(total, 15);
    ++g_hook_calls;
    return 1;
}

}  // namespace

// develop_vga reports to its own callback only; the hook keeps its setting and
// still hears every step of HUEM_ProcessColorVGA.
TEST(PublicApiSeam, ProcessWideHookIsLeftToTheOldEntryPoint) {
    HUEM_SetProgressProc(counting_hook, 77);
    g_hook_calls = 0;
    std::vector<uint8_t> mosaic = seeded_bytes(8 * 6, 9);
    int own = 0;
    ASSERT_TRUE(zuvaimg::develop_vga(mosaic, 8, 6, [&](int, int) { ++own; }));
    ASSERT_TRUE(zuvaimg::develop_vga(mosaic, 8, 6));
    EXPECT_EQ(own, 15);
    EXPECT_EQ(g_hook_calls, 0);

    HuemProgressProc proc = nullptr;
    uint32_t user = 0;
    HUEM_GetProgressProc(&proc, &user);
    EXPECT_EQ(proc, &counting_hook);
    EXPECT_EQ(user, 77u);

    uint8_t* dib = HUEM_ProcessColorVGA(mosaic.data(), 8, 6);
    ASSERT_NE(dib, nullptr);
    global_release(dib);
    EXPECT_EQ(g_hook_calls, 15);
    HUEM_SetProgressProc(nullptr, 0);
}
