// Pipeline driver: the progress protocol, the sizes it accepts, the DIB header,
// and each failing buffer with its line, its releases and the reports made.

#include "vga/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "geometry/dib.h"
#include "platform/memory.h"
#include "test_support.h"

using testing_support::SeamGuard;
using testing_support::seeded_bytes;

namespace {

// Runs the colour pipeline on seeded raw bytes and checks what a caller can observe: the returned
// DIB, the progress reports, the debug lines and the blocks left allocated. A recording callback
// appends to globals shared by the tests; a guard clears them and installs the callback for one
// scope, and the step helpers turn the record into a list to compare. The failure test first runs
// the pipeline to learn its allocation order, then repeats the same run with one chosen block
// refused.
std::vector<std::pair<int32_t, int32_t>> g_reports;
uint32_t g_seen_user = 0;

int16_t record_progress(uint32_t user, int32_t step, int32_t total) {
    g_seen_user = user;
    g_reports.emplace_back(step, total);
    return 0;  // asking to stop must not shorten the run
}

// The reports are cleared on entry, so a test sees just its own run. The destructor removes the
// callback even when an ASSERT returns early, which keeps it out of later tests.
struct ProgressGuard {
    ProgressGuard() {
        g_reports.clear();
        HUEM_SetProgressProc(record_progress, 0xC0FFEE);
    }
    ~ProgressGuard() { HUEM_SetProgressProc(nullptr, 0); }
};

// Checks the total of 15 in passing, so callers compare step numbers alone.
std::vector<int32_t> steps() {
    std::vector<int32_t> s;
    for (auto [step, total] : g_reports) {
        EXPECT_EQ(total, 15);
        s.push_back(step);
    }
    return s;
}

// The end is included: steps_upto(14) holds 15 entries, 0 to 14, a full run.
std::vector<int32_t> steps_upto(int32_t last) {
    std::vector<int32_t> s;
    for (int32_t i = 0; i <= last; ++i) s.push_back(i);
    return s;
}

}  // namespace

TEST(Pipeline, ReportsFifteenStepsAndBuildsTheHeader) {
    SeamGuard seam;
    ProgressGuard progress;
    auto raw = seeded_bytes(320 * 240, 1);
    uint8_t* dib = HUEM_ProcessColorVGA(raw.data(), 320, 240);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(steps(), steps_upto(14));
    EXPECT_EQ(g_seen_user, 0xC0FFEEu);
    // 40 header bytes plus 240 rows of 320 * 3 = 960 bytes; 960 is a multiple of 4, so rows carry
    // no padding.
    EXPECT_EQ(GlobalSize(GlobalHandle(dib)), 230440u);
    const BitmapInfoHeader h = read_dib_header({dib, 40});
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 320);
    EXPECT_EQ(h.biHeight, 240);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biSizeImage, 230400u);
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    EXPECT_EQ(h.biYPelsPerMeter, 0);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(h.biClrImportant, 0u);
    // The caller owns the returned DIB, so it must be released before the leak check.
    global_release(dib);
    EXPECT_TRUE(seam.nothing_leaked());
    EXPECT_TRUE(seam.lines.empty());
}

TEST(Pipeline, ProgressHookAccessors) {
    EXPECT_EQ(vga_report_progress(3, 15), 1);  // nothing installed
    HUEM_SetProgressProc(record_progress, 77);
    HuemProgressProc proc = nullptr;
    uint32_t user = 0;
    // Either output pointer may be null, so the two values can be fetched separately.
    HUEM_GetProgressProc(nullptr, &user);
    EXPECT_EQ(user, 77u);
    HUEM_GetProgressProc(&proc, nullptr);
    EXPECT_EQ(proc, &record_progress);
    g_reports.clear();
    EXPECT_EQ(vga_report_progress(5, 15), 0);  // the callback's own result
    EXPECT_EQ(g_reports.size(), 1u);
    HUEM_SetProgressProc(nullptr, 0);
    EXPECT_EQ(vga_report_progress(5, 15), 1);
}

TEST(Pipeline, RefusesSizesOutsideItsRangeBeforeAnyStage) {
    SeamGuard seam;
    ProgressGuard progress;
    // 10920 bytes cover even the largest area listed, 2730 x 2 = 5460, so the refusals come from
    // the dimensions.
    std::vector<uint8_t> raw(2730 * 4, 0);
    const std::pair<int16_t, int16_t> sizes[] = {{0, 2}, {2, 0}, {3, 4}, {4, 3}, {-2, 4}, {2730, 2}, {2, 2730}, {1, 1}};
    for (auto [w, h] : sizes) EXPECT_EQ(HUEM_ProcessColorVGA(raw.data(), w, h), nullptr) << w << "x" << h;
    EXPECT_EQ(HUEM_ProcessColorVGA(nullptr, 320, 240), nullptr);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(platform::tally().allocations, 0u);
}

TEST(Pipeline, SmallestAndOddShapedSizesRun) {
    SeamGuard seam;
    for (auto [w, h] : std::vector<std::pair<int16_t, int16_t>>{{2, 2}, {2, 6}, {10, 2}, {66, 34}, {18, 20}}) {
        auto raw = seeded_bytes(static_cast<size_t>(w * h), 9);
        uint8_t* dib = HUEM_ProcessColorVGA(raw.data(), w, h);
        ASSERT_NE(dib, nullptr) << w << "x" << h;
        // These widths need row padding, unlike 320: at width 2 a row's 6 bytes become 8, so 2x2
        // gives 40 + 16 = 56.
        EXPECT_EQ(GlobalSize(GlobalHandle(dib)), 40u + dib_stride(w, 24) * static_cast<uint32_t>(h));
        global_release(dib);
    }
    EXPECT_TRUE(seam.nothing_leaked());
}

// Each of the driver's own buffers failing in turn.
TEST(Pipeline, FailingBuffers) {
    constexpr uint32_t n = 320 * 240;
    struct Case {
        const char* name;
        uint32_t bytes;  // size of the block made to fail
        // Null means the run must fail without a debug line.
        const char* line;
        int32_t last_step;
    };
    const Case cases[] = {
        {"wcd", 2 * n, "HUEM_ProcessColorVGA: unable to allocate wcd\n", 0},
        {"ycc", 6 * n, "HUEM_ProcessColorVGA: unable to allocate ycc\n", 3},
        {"scratch", n, nullptr, 7},
        {"lpbi", 40 + 3 * n, "HUEM_ProcessColorVGA: unable to allocate lpbi\n", 13},
    };
    // Find each block's place in the run's sequence of allocations.
    std::vector<uint32_t> sizes;
    {
        SeamGuard seam;
        platform::record_allocation_sizes(&sizes);
        auto raw = seeded_bytes(n, 2);
        global_release(HUEM_ProcessColorVGA(raw.data(), 320, 240));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Blocks are identified by size alone and the first match wins, so the four sizes must
        // differ and no earlier block may share one.
        auto at = std::find(sizes.begin(), sizes.end(), c.bytes);
        ASSERT_NE(at, sizes.end());
        SeamGuard seam;
        ProgressGuard progress;
        // The index counts from 0 and holds because this run repeats the recorded one's size and
        // seed.
        platform::fail_allocation_at(at - sizes.begin());
        auto raw = seeded_bytes(n, 2);
        EXPECT_EQ(HUEM_ProcessColorVGA(raw.data(), 320, 240), nullptr);
        EXPECT_EQ(steps(), steps_upto(c.last_step));
        if (c.line != nullptr) {
            EXPECT_EQ(seam.lines, std::vector<std::string>{c.line});
        } else {
            EXPECT_TRUE(seam.lines.empty());
        }
        // Buffers obtained before the refused one must be released too: when lpbi fails, wcd and
        // ycc have already been allocated.
        EXPECT_TRUE(seam.nothing_leaked());
    }
}
