// The public API with the host layer in reach: every allocation of a library
// frame's run made to fail gives out_of_memory and leaves nothing allocated, a
// VGA frame asks the host for nothing, a missing colour library gives its own
// error, and the process-wide progress hook is left to the old entry point.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/dib_picture.h"
#include "core/huemill_loader.h"
#include "host/memory.h"
#include "host_vga/process_color_vga.h"
#include "test_support.h"
#include "zuvaimg/zuvaimg.h"

using testing_support::read_file;
using testing_support::SeamGuard;
using testing_support::seeded_bytes;

namespace {

const std::string kSamples = std::string(ZUVA_SOURCE_DIR) + "/samples/";

// A clean run's allocations, counted.
template <typename Run>
size_t allocations_of(const Run& run) {
    SeamGuard guard;
    std::vector<uint32_t> sizes;
    host::record_allocation_sizes(&sizes);
    EXPECT_TRUE(run());
    return sizes.size();
}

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

TEST(PublicApiSeam, FailedAllocationsInTheLibraryFrame) {
    const std::vector<uint8_t> frame = read_file(kSamples + "chart_library.raw");
    for (const bool half : {false, true}) {
        SCOPED_TRACE(half ? "half" : "full");
        const auto run = [&] { return zuvaimg::develop_library_frame(frame, 1, half); };
        const size_t count = allocations_of(run);
        ASSERT_GT(count, 3u);
        size_t refused = 0;
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE("allocation " + std::to_string(i));
            SeamGuard guard;
            host::fail_allocation_at(static_cast<int64_t>(i));
            const zuvaimg::Result r = run();
            EXPECT_TRUE(guard.nothing_leaked());
            // Every block counts, sharpening's too (it carries on without them).
            ASSERT_FALSE(r);
            EXPECT_EQ(r.code(), zuvaimg::Error::out_of_memory);
            ++refused;
        }
        EXPECT_GE(refused, 3u);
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
