// The plan: a kept plan develops frame after frame to the same bytes as a
// fresh one, whatever its buffers held before (every pass writes each element
// before it reads it), reports each stage's step once, and refuses the sizes
// the pipeline does not take.

#include "vga/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geometry/dib.h"
#include "test_support.h"
#include "vga/pipeline.h"

using testing_support::seeded_bytes;

namespace {

// Sets every byte of the buffers listed here to one value, so that a pass reading an element
// before writing it gives output that depends on the fill. The plan is reached by const reference,
// but its spans still allow writes to the storage behind them.
void fill_plan(OwnedVgaPlan& owned, uint8_t byte) {
    const VgaPlan& p = owned.plan;
    // The length is in bytes, since the element types differ in width; a 16-bit sample filled with
    // 0xA5 reads as 0xA5A5.
    const auto fill = [byte](auto span) { std::memset(span.data(), byte, span.size_bytes()); };
    fill(p.wcd);
    fill(p.ycc);
    fill(p.chroma);
    fill(p.sharpen_ring);
    fill(p.histogram);
    fill(p.luma_map);
    fill(p.dib);
    fill(owned.mosaic);
}

// The frame must fit in the mosaic, because std::copy checks no bounds. The result is a copy of
// the DIB, so a later run on the same plan cannot alter bytes already returned.
std::vector<uint8_t> develop(OwnedVgaPlan& owned, const std::vector<uint8_t>& frame) {
    std::copy(frame.begin(), frame.end(), owned.mosaic.begin());
    vga_develop(owned.plan, owned.mosaic, {});
    return {owned.plan.dib.begin(), owned.plan.dib.end()};
}

// A refused size comes back as null and skips the fill, so callers can assert on the pointer.
std::unique_ptr<OwnedVgaPlan> plan_filled(int16_t w, int16_t h, uint8_t byte) {
    auto owned = vga_make_plan(w, h);
    if (owned) fill_plan(*owned, byte);
    return owned;
}

}  // namespace

TEST(VgaPlan, KeptPlansGiveTheBytesOfFreshOnes) {
    // 66 and 18 columns leave padding at the end of every DIB row.
    for (const auto& [w, h] : std::vector<std::pair<int16_t, int16_t>>{{640, 480}, {2, 2}, {66, 34}, {18, 20}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const size_t n = size_t(w) * size_t(h);
        const auto first = seeded_bytes(n, 31);
        const auto second = seeded_bytes(n, 32);
        auto fresh = plan_filled(w, h, 0);
        ASSERT_TRUE(fresh);
        const auto want_first = develop(*fresh, first);
        // A new plan again, so that the expected second frame owes nothing to the first.
        fresh = plan_filled(w, h, 0);
        const auto want_second = develop(*fresh, second);
        // If both frames developed to the same bytes, leftovers of one in the other would go
        // unnoticed below.
        ASSERT_NE(want_first, want_second);

        for (const uint8_t garbage : {uint8_t{0xA5}, uint8_t{0xFF}}) {
            auto dirty = plan_filled(w, h, garbage);
            EXPECT_EQ(develop(*dirty, second), want_second) << "filled with " << int(garbage);
        }
        auto kept = plan_filled(w, h, 0x5A);
        EXPECT_EQ(develop(*kept, first), want_first);
        EXPECT_EQ(develop(*kept, second), want_second);
        // Going back to the first frame shows that the second left nothing behind either.
        EXPECT_EQ(develop(*kept, first), want_first);
    }
}

TEST(VgaPlan, ReportsEveryStageOnceInOrder) {
    auto owned = vga_make_plan(16, 12);
    ASSERT_TRUE(owned);
    const auto frame = seeded_bytes(16 * 12, 3);
    std::copy(frame.begin(), frame.end(), owned->mosaic.begin());
    std::vector<std::pair<int32_t, int32_t>> reports;
    // The lambda captures nothing; the vector reaches it through the context pointer.
    const auto record = [](void* context, int32_t step, int32_t total) {
        static_cast<std::vector<std::pair<int32_t, int32_t>>*>(context)->emplace_back(step, total);
    };
    vga_develop(owned->plan, owned->mosaic, VgaProgressSink{record, &reports});
    std::vector<std::pair<int32_t, int32_t>> want;
    for (int32_t s = 0; s < kVgaProgressSteps; ++s) want.emplace_back(s, kVgaProgressSteps);
    // Comparing whole vectors catches a step that is missing, repeated, out of order or given with
    // another total.
    EXPECT_EQ(reports, want);
}

TEST(VgaPlan, RefusesSizesThePipelineDoesNotTake) {
    // One odd side at a time, a zero, a negative, and a width of 2730, which is even and so is
    // refused for its size alone.
    for (const auto& [w, h] : std::vector<std::pair<int16_t, int16_t>>{{0, 2}, {3, 4}, {4, 3}, {-2, 4}, {2730, 2}}) {
        EXPECT_FALSE(vga_make_plan(w, h)) << w << "x" << h;
    }
    const auto largest = vga_make_plan(kVgaMaxSide, kVgaMaxSide);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->plan.wcd.size(), size_t{kVgaMaxSide} * kVgaMaxSide);
    // A 40-byte header comes before the rows, each padded to four bytes: 66 pixels take 198 bytes
    // and a stride of 200.
    EXPECT_EQ(largest->plan.dib.size(), 40 + size_t{dib_stride(kVgaMaxSide, 24)} * kVgaMaxSide);
}

// A kept plan serves every size its storage holds, and its frames are a fresh
// plan's; a larger size takes a new plan.
TEST(VgaPlan, KeepPlanGrowsOnlyForALargerSize) {
    std::unique_ptr<OwnedVgaPlan> kept;
    OwnedVgaPlan* const large = vga_keep_plan(kept, 66, 34);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(vga_keep_plan(kept, 66, 34), large);
    const auto frame = seeded_bytes(18 * 20, 4);
    auto fresh = plan_filled(18, 20, 0);
    ASSERT_EQ(vga_keep_plan(kept, 18, 20), large);
    EXPECT_EQ(large->plan.width, 18);
    EXPECT_EQ(develop(*large, frame), develop(*fresh, frame));
    // From here on large must not be used, as kept may have freed that plan.
    OwnedVgaPlan* const larger = vga_keep_plan(kept, 640, 480);
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(larger->plan.wcd.size(), size_t{640} * 480);
    // A refused size also empties kept, so an earlier plan does not survive the call there.
    EXPECT_EQ(vga_keep_plan(kept, 3, 3), nullptr);
    EXPECT_FALSE(kept);
}
