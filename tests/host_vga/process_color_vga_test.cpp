// The pipeline on the old host: the progress protocol, the sizes it accepts,
// the DIB header, the host's requests in their order, each failing buffer with
// its line, its releases and the reports made, and each refused stage block
// leaving that stage, and only it, out of the picture.

#include "host_vga/process_color_vga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "geometry/dib.h"
#include "host/memory.h"
#include "test_support.h"
#include "vga/demosaic.h"
#include "vga/expand_chroma.h"
#include "vga/expand_raw.h"
#include "vga/fix_defects.h"
#include "vga/gamma_correct.h"
#include "vga/haze.h"
#include "vga/load_raw.h"
#include "vga/pipeline.h"
#include "vga/sharpen_luma.h"
#include "vga/shrink_chroma.h"
#include "vga/smooth_chroma.h"
#include "vga/white_balance.h"
#include "vga/ycc_to_dib.h"

using testing_support::SeamGuard;
using testing_support::seeded_bytes;

namespace {

// Runs HUEM_ProcessColorVGA on seeded mosaics while watching the host's allocations, logged lines
// and progress reports. record_progress appends to g_reports, which steps() turns into a list to
// compare with steps_upto(); a ProgressGuard must therefore exist before the run. Failure tests
// refuse one allocation by its index, so they depend on the order of the pipeline's requests.
// Where a stage is dropped, stages_without() builds the expected picture by calling the reference
// stages in sequence.
std::vector<std::pair<int32_t, int32_t>> g_reports;
// Last user value the callback received. ProgressGuard clears the reports but not this.
uint32_t g_seen_user = 0;

int16_t record_progress(uint32_t user, int32_t step, int32_t total) {
    g_seen_user = user;
    g_reports.emplace_back(step, total);
    return 0;  // asking to stop must not shorten the run
}

struct ProgressGuard {
    ProgressGuard() {
        // Runs made without a guard, and earlier tests, may have left reports behind, so the list
        // starts empty here.
        g_reports.clear();
        HUEM_SetProgressProc(record_progress, 0xC0FFEE);
    }
    // The callback is removed even when an ASSERT leaves the test early, so later tests do not
    // inherit it.
    ~ProgressGuard() { HUEM_SetProgressProc(nullptr, 0); }
};

std::vector<int32_t> steps() {
    std::vector<int32_t> s;
    for (auto [step, total] : g_reports) {
        // The total is checked here for each report, so callers compare only the step numbers.
        EXPECT_EQ(total, 15);
        s.push_back(step);
    }
    return s;
}

std::vector<int32_t> steps_upto(int32_t last) {
    std::vector<int32_t> s;
    // The last step is included: steps_upto(14) holds fifteen entries, and steps_upto(0) holds
    // one.
    for (int32_t i = 0; i <= last; ++i) s.push_back(i);
    return s;
}

}  // namespace

TEST(ProcessColorVga, ReportsFifteenStepsAndBuildsTheHeader) {
    SeamGuard seam;
    ProgressGuard progress;
    auto raw = seeded_bytes(320 * 240, 1);
    uint8_t* dib = HUEM_ProcessColorVGA(raw.data(), 320, 240);
    ASSERT_NE(dib, nullptr);
    // All fifteen steps arrive although record_progress returns 0 each time.
    EXPECT_EQ(steps(), steps_upto(14));
    EXPECT_EQ(g_seen_user, 0xC0FFEEu);
    // 320 * 3 = 960 bytes a row need no padding; 960 * 240 + 40 = 230440.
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
    // The caller owns the returned picture, so it is released before the leak check.
    global_release(dib);
    EXPECT_TRUE(seam.nothing_leaked());
    EXPECT_TRUE(seam.lines.empty());
}

TEST(ProcessColorVga, ProgressHookAccessors) {
    EXPECT_EQ(vga_report_progress(3, 15), 1);  // nothing installed
    HUEM_SetProgressProc(record_progress, 77);
    HuemProgressProc proc = nullptr;
    uint32_t user = 0;
    // Either output pointer may be null, and each is left out once to show that the other is still
    // filled.
    HUEM_GetProgressProc(nullptr, &user);
    EXPECT_EQ(user, 77u);
    HUEM_GetProgressProc(&proc, nullptr);
    EXPECT_EQ(proc, &record_progress);
    g_reports.clear();
    EXPECT_EQ(vga_report_progress(5, 15), 0);  // the callback's own result
    EXPECT_EQ(g_reports.size(), 1u);
    // No ProgressGuard is used in this test, so it has to take the callback out itself.
    HUEM_SetProgressProc(nullptr, 0);
    EXPECT_EQ(vga_report_progress(5, 15), 1);
}

TEST(ProcessColorVga, RefusesSizesOutsideItsRangeBeforeAnyStage) {
    SeamGuard seam;
    ProgressGuard progress;
    std::vector<uint8_t> raw(2730 * 4, 0);
    // Zero, negative, odd and too large values appear on one side at a time, so a check missing
    // for just the width or just the height would show.
    const std::pair<int16_t, int16_t> sizes[] = {{0, 2}, {2, 0}, {3, 4}, {4, 3}, {-2, 4}, {2730, 2}, {2, 2730}, {1, 1}};
    for (auto [w, h] : sizes) EXPECT_EQ(HUEM_ProcessColorVGA(raw.data(), w, h), nullptr) << w << "x" << h;
    EXPECT_EQ(HUEM_ProcessColorVGA(nullptr, 320, 240), nullptr);
    // No report and no allocation together show that the refusal comes before the work begins.
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(host::tally().allocations, 0u);
}

TEST(ProcessColorVga, SmallestAndOddShapedSizesRun) {
    SeamGuard seam;
    // All sides are even, but several halves are odd: 66x34 gives chroma planes of 33x17, and 2x2
    // gives a single sample.
    for (auto [w, h] : std::vector<std::pair<int16_t, int16_t>>{{2, 2}, {2, 6}, {10, 2}, {66, 34}, {18, 20}}) {
        auto raw = seeded_bytes(static_cast<size_t>(w * h), 9);
        uint8_t* dib = HUEM_ProcessColorVGA(raw.data(), w, h);
        ASSERT_NE(dib, nullptr) << w << "x" << h;
        // The narrow widths need padding: 2 pixels take 6 bytes in a row of 8, so the 2x2 picture
        // is 40 + 16 = 56 bytes.
        EXPECT_EQ(GlobalSize(GlobalHandle(dib)), 40u + dib_stride(w, 24) * static_cast<uint32_t>(h));
        global_release(dib);
    }
    EXPECT_TRUE(seam.nothing_leaked());
}

// Each of the driver's own buffers failing in turn.
TEST(ProcessColorVga, FailingBuffers) {
    constexpr uint32_t n = 320 * 240;
    struct Case {
        const char* name;
        // The size also identifies the block, which works because no other request in the 320x240
        // run has the same size. A new buffer of equal size requested earlier would be failed
        // instead.
        uint32_t bytes;  // size of the block made to fail
        // Null means that the failure logs nothing, as for scratch.
        const char* line;
        // The last step reported before the run gives up.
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
        host::record_allocation_sizes(&sizes);
        auto raw = seeded_bytes(n, 2);
        global_release(HUEM_ProcessColorVGA(raw.data(), 320, 240));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto at = std::find(sizes.begin(), sizes.end(), c.bytes);
        // Without a match the index would lie past the run's last request, and no allocation would
        // fail.
        ASSERT_NE(at, sizes.end());
        SeamGuard seam;
        ProgressGuard progress;
        // The distance from the start is the request's index: 0 for wcd, 3 for ycc, 8 for scratch
        // and 9 for lpbi. The later the failure, the more blocks must already be released or still
        // be given back.
        host::fail_allocation_at(at - sizes.begin());
        auto raw = seeded_bytes(n, 2);
        EXPECT_EQ(HUEM_ProcessColorVGA(raw.data(), 320, 240), nullptr);
        EXPECT_EQ(steps(), steps_upto(c.last_step));
        if (c.line != nullptr) {
            EXPECT_EQ(seam.lines, std::vector<std::string>{c.line});
        } else {
            EXPECT_TRUE(seam.lines.empty());
        }
        EXPECT_TRUE(seam.nothing_leaked());
    }
}

// The host's requests, in order, for a 320x240 frame: wcd, white balance's two
// tables, ycc, haze's level table and histogram, gamma's table, the sharpening's
// three rows, the chroma scratch, lpbi.
TEST(ProcessColorVga, RequestsTheHostsBlocksInOrder) {
    constexpr uint32_t n = 320 * 240;
    SeamGuard seam;
    std::vector<uint32_t> sizes;
    host::record_allocation_sizes(&sizes);
    auto raw = seeded_bytes(n, 2);
    global_release(HUEM_ProcessColorVGA(raw.data(), 320, 240));
    // Recording stops while sizes, a local of this test, still exists.
    host::record_allocation_sizes(nullptr);
    // wcd holds one 16-bit value per pixel, 2 * n bytes, and ycc three such planes, 6 * n. A
    // sharpening row is 320 + 2 values, so three rows take 1932 bytes.
    EXPECT_EQ(sizes, (std::vector<uint32_t>{2 * n, 131072, 131072, 6 * n, 131072, 262144, 131072, 3 * 322 * 2, n,
                                            40 + 3 * n}));
    EXPECT_TRUE(seam.nothing_leaked());
}

namespace {

// The picture the readable stages make one after another, without `left_out`
// (a stage's name, or none).
std::vector<uint8_t> stages_without(std::vector<uint8_t> raw, int16_t w, int16_t h, const std::string& left_out) {
    const size_t n = size_t(w) * size_t(h);
    const auto hw = static_cast<int16_t>(w / 2), hh = static_cast<int16_t>(h / 2);
    // The order of the calls matters: each stage works on what the one before left in raw, wcd or
    // ycc.
    vga_fix_defects_reference(raw, w, h, kVgaDefectThreshold);
    std::vector<uint16_t> wcd(n);
    vga_load_raw(raw, w, h, wcd);
    vga_expand_raw(wcd, w, h);
    const auto balance = std::make_unique<WhiteBalanceTables>();
    if (left_out != "white_balance") vga_white_balance_reference(wcd, w, h, *balance);
    std::vector<uint16_t> ycc(3 * n);
    vga_demosaic_reference(wcd, w, h, ycc);
    // Created even when haze is left out, because gamma below is handed its levels array.
    const auto haze = std::make_unique<HazeTables>();
    if (left_out != "haze") vga_haze_reference(ycc, w, h, *haze);
    if (left_out != "gamma") vga_gamma_correct_reference(ycc, w, h, kVgaGamma, haze->levels);
    std::vector<uint16_t> ring(vga_sharpen_ring_size(w));
    if (left_out != "sharpen") vga_sharpen_luma_reference(ycc, w, h, ring);
    std::vector<uint16_t> half(size_t(hw) * size_t(hh));
    // Planes 1 and 2 start at n and 2 * n. Both use the same half buffer, so one plane must be
    // shrunk, smoothed and expanded back before the next begins.
    for (const size_t plane : {1, 2}) {
        const auto chroma = std::span(ycc).subspan(plane * n, n);
        vga_shrink_chroma_reference(chroma, w, h, half);
        vga_smooth_chroma_reference(half, hw, hh);
        vga_expand_chroma_reference(half, hw, hh, chroma);
    }
    std::vector<uint8_t> dib(kDibHeaderBytes + size_t{dib_stride(w, 24)} * size_t(h));
    BitmapInfoHeader header;
    header.biWidth = w;
    header.biHeight = h;
    header.biSizeImage = uint32_t{dib_stride(w, 24)} * uint32_t(h);
    write_dib_header(dib, header);
    vga_ycc_to_dib_reference(ycc, w, h, dib);
    return dib;
}

}  // namespace

// A refused stage block leaves that stage out and the rest of the run as it
// was: the picture is the readable stages' without it.
TEST(ProcessColorVga, RefusedStageBlockLeavesThatStageOut) {
    constexpr int16_t w = 66, h = 34;
    const auto raw = seeded_bytes(size_t(w) * h, 12);
    struct Case {
        // -1 refuses nothing and gives the full picture as a baseline. Indices 0, 3, 8 and 9 are
        // absent because they are the driver's own buffers, whose failure ends the run.
        int64_t index;  // the allocation refused
        // Must match a name tested in stages_without(); the empty name matches none, so every
        // stage runs.
        const char* stage;
        const char* line;
    };
    const Case cases[] = {
        {-1, "", nullptr},
        {1, "white_balance", "vga_white_balance: memory allocation failed\n"},
        {2, "white_balance", "vga_white_balance: memory allocation failed\n"},
        {4, "haze", "vga_haze: memory allocation failed\n"},
        {5, "haze", "vga_haze: memory allocation failed\n"},
        {6, "gamma", "vga_gamma_correct: memory allocation failed\n"},
        {7, "sharpen", "vga_sharpen_luma: memory allocation failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        SeamGuard seam;
        ProgressGuard progress;
        host::fail_allocation_at(c.index);
        // The run gets its own copy, so raw is unchanged when stages_without() starts from it.
        auto mosaic = raw;
        uint8_t* dib = HUEM_ProcessColorVGA(mosaic.data(), w, h);
        ASSERT_NE(dib, nullptr);
        // The bytes are copied out before the block is released.
        const std::vector<uint8_t> got(dib, dib + GlobalSize(GlobalHandle(dib)));
        global_release(dib);
        EXPECT_EQ(got, stages_without(raw, w, h, c.stage));
        // A stage that is left out still has its step reported.
        EXPECT_EQ(steps(), steps_upto(14));
        if (c.line != nullptr) {
            EXPECT_EQ(seam.lines, std::vector<std::string>{c.line});
        } else {
            EXPECT_TRUE(seam.lines.empty());
        }
        EXPECT_TRUE(seam.nothing_leaked());
    }
}
