// The library frame's plan: a kept plan develops frame after frame, and from
// one frame size to the other, to the bytes the six-field command's job makes
// on fresh zero-filled blocks, whatever its buffers held before; and a colour
// library that writes nothing, or spoils the header, cannot bring an earlier
// frame's bytes or a read past the plan into the frame.

#include "core/library_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/huemill_loader.h"
#include "core/library_pipeline.h"
#include "host_library/library_frame_blocks.h"
#include "test_support.h"

using testing_support::read_file;
using testing_support::seeded_bytes;

namespace {

constexpr auto kFrameBytes = static_cast<uint32_t>(HUEM_RAW_FRAME_BYTES);

const HuemillCalls& colour_library() {
    const HuemillCalls* calls = huemill_calls();
    if (calls == nullptr) ADD_FAILURE() << "no colour library beside the test";
    static const HuemillCalls none{};
    return calls != nullptr ? *calls : none;
}

void fill_plan(OwnedLibraryPlan& owned, uint8_t byte) { std::memset(owned.storage.get(), byte, owned.capacity); }

// The six-field job's bytes for the frame: its blocks are fresh and zero-filled.
std::vector<uint8_t> job_frame(const HuemillCalls& huemill, const std::vector<uint8_t>& raw, bool half) {
    GlobalBlock block(kFrameBytes);
    std::memcpy(block.data(), raw.data(), kFrameBytes);
    const GlobalBlock out = develop_library_block(huemill, std::move(block), 1, half ? int16_t{1} : int16_t{0});
    if (!out) return {};
    const auto dib = out.bytes().first(library_frame_dib_bytes(half));
    return {dib.begin(), dib.end()};
}

std::vector<uint8_t> develop(OwnedLibraryPlan& owned, const HuemillCalls& huemill, const std::vector<uint8_t>& raw) {
    library_develop(owned.plan, huemill, raw, 1);
    const auto dib = owned.plan.frame.first(library_frame_dib_bytes(owned.plan.half));
    return {dib.begin(), dib.end()};
}

std::vector<uint8_t> chart() { return read_file(std::string(ZUVA_SOURCE_DIR) + "/samples/chart_library.raw"); }

}  // namespace

TEST(LibraryPlan, KeptPlansGiveTheJobsBytes) {
    const HuemillCalls& huemill = colour_library();
    const std::vector<uint8_t> frames[] = {chart(), seeded_bytes(kFrameBytes, 7)};
    for (const bool half : {false, true}) {
        SCOPED_TRACE(half ? "320x240" : "640x480");
        const std::vector<uint8_t> want[] = {job_frame(huemill, frames[0], half), job_frame(huemill, frames[1], half)};
        ASSERT_EQ(want[0].size(), library_frame_dib_bytes(half));
        ASSERT_NE(want[0], want[1]);
        for (const uint8_t garbage : {uint8_t{0xA5}, uint8_t{0xFF}}) {
            auto dirty = library_make_plan(half);
            ASSERT_TRUE(dirty);
            fill_plan(*dirty, garbage);
            EXPECT_EQ(develop(*dirty, huemill, frames[1]), want[1]) << "filled with " << int(garbage);
        }
        auto kept = library_make_plan(half);
        ASSERT_TRUE(kept);
        fill_plan(*kept, 0x5A);
        EXPECT_EQ(develop(*kept, huemill, frames[0]), want[0]);
        EXPECT_EQ(develop(*kept, huemill, frames[1]), want[1]);
        EXPECT_EQ(develop(*kept, huemill, frames[0]), want[0]);
    }
}

// A thread's plan is laid out again for the other frame in the storage it has,
// which the larger frame's plan holds for both.
TEST(LibraryPlan, OnePlanServesBothFrames) {
    const HuemillCalls& huemill = colour_library();
    const std::vector<uint8_t> raw = seeded_bytes(kFrameBytes, 11);
    const std::vector<uint8_t> full = job_frame(huemill, raw, false), half = job_frame(huemill, raw, true);
    std::unique_ptr<OwnedLibraryPlan> kept;
    OwnedLibraryPlan* const first = library_keep_plan(kept, false);
    ASSERT_NE(first, nullptr);
    fill_plan(*first, 0xC3);
    for (const bool h : {true, false, true, true, false}) {
        SCOPED_TRACE(h ? "320x240" : "640x480");
        EXPECT_EQ(library_keep_plan(kept, h), first);
        EXPECT_EQ(develop(*kept, huemill, raw), h ? half : full);
    }
    // A plan made for the small frame alone grows when the large one comes.
    std::unique_ptr<OwnedLibraryPlan> small = library_make_plan(true);
    ASSERT_TRUE(small);
    EXPECT_LT(small->capacity, first->capacity);
    ASSERT_NE(library_keep_plan(small, false), nullptr);
    EXPECT_EQ(develop(*small, huemill, raw), full);
}

namespace {

int16_t writes_nothing(const uint8_t*, uint8_t*) { return 0; }
int16_t spoils_the_header(const uint8_t* raw, uint8_t* picture) {
    const int16_t done = colour_library().process_color(raw, picture);
    std::memset(picture + 4, 0x7F, 8);  // width and height far past the picture
    return done;
}

}  // namespace

TEST(LibraryPlan, ColourLibrariesThatMisbehave) {
    const HuemillCalls& real = colour_library();
    const HuemillCalls silent{writes_nothing, real.white_balance};
    const HuemillCalls spoiling{spoils_the_header, real.white_balance};
    const std::vector<uint8_t> raw = chart();
    for (const bool half : {false, true}) {
        SCOPED_TRACE(half ? "320x240" : "640x480");
        auto kept = library_make_plan(half);
        ASSERT_TRUE(kept);
        const std::vector<uint8_t> developed = develop(*kept, real, raw);
        // Nothing written: the rows are the fresh block's zeros, not the last frame's picture.
        EXPECT_EQ(develop(*kept, silent, raw), job_frame(silent, raw, half));
        // A spoiled header: the later stages still read the plan's 512x246 picture.
        EXPECT_EQ(develop(*kept, spoiling, raw), developed);
    }
}
