// The VGA frame job: file sizes it accepts, the BMP it writes, and every
// failure row: status 0, blocks and files released, output untouched.

#include "six_field/vga_frame_job.h"

#include <gtest/gtest.h>

#include "six_field/win_main.h"
#include "test_support.h"

using testing_support::read_file;
using testing_support::SeamGuard;
using testing_support::seeded_bytes;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// The tests write raw bytes into a scratch folder, run the conversion on real paths and judge it
// by the returned status and the output read back. Where a SeamGuard is used, it is made before
// the conversion, so its live counts are the baseline for nothing_leaked, and before any fault is
// armed, because its constructor resets the seam. kFull is 307200 bytes and kHalf 76800, one per
// pixel.
constexpr size_t kFull = 640 * 480, kHalf = 320 * 240;

// Assembles four bytes, lowest first. The top byte is widened before its shift because 128 or
// more, promoted to int, would overflow when shifted by 24. The caller must ensure that at + 3 is
// in range.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

}  // namespace

TEST(VgaFrameJob, ConvertsBothFrameSizes) {
    struct Case {
        int16_t half;
        size_t input_bytes;
        size_t file_bytes;
        uint32_t w, h;
    };
    // File sizes are a 54-byte header plus three bytes per pixel: 54 + 640 * 480 * 3 = 921654 and
    // 54 + 320 * 240 * 3 = 230454. The last row shows that -1 also selects the small picture, even
    // with a full-size input.
    const Case cases[] = {{0, kFull, 921654, 640, 480},
                          {0, kFull + 1, 921654, 640, 480},
                          {1, kHalf, 230454, 320, 240},
                          {-1, kFull, 230454, 320, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input_bytes);
        TempDir dir;
        SeamGuard seam;
        ASSERT_TRUE(write_file(dir.file("in.raw"), seeded_bytes(c.input_bytes, 7)));
        EXPECT_EQ(convert_vga_frame(dir.file("out.bmp").c_str(), dir.file("in.raw").c_str(), c.half), 1);
        const auto bmp = read_file(dir.file("out.bmp"));
        // A wrong size must stop the test here, since the header reads below are not
        // bounds-checked.
        ASSERT_EQ(bmp.size(), c.file_bytes);
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        EXPECT_EQ(le32(bmp, 2), c.file_bytes);
        EXPECT_EQ(le32(bmp, 10), 54u);
        EXPECT_EQ(le32(bmp, 14 + 4), c.w);
        EXPECT_EQ(le32(bmp, 14 + 8), c.h);
        EXPECT_TRUE(seam.nothing_leaked());
    }
}

TEST(VgaFrameJob, ExtraBytesAfterTheFrameAreIgnored) {
    TempDir dir;
    auto frame = seeded_bytes(kHalf, 3);
    ASSERT_TRUE(write_file(dir.file("a.raw"), frame));
    // Growing keeps the first 76800 bytes, so the inputs differ only in their tail.
    frame.resize(kHalf + 1000, 0xFF);
    ASSERT_TRUE(write_file(dir.file("b.raw"), frame));
    ASSERT_EQ(convert_vga_frame(dir.file("a.bmp").c_str(), dir.file("a.raw").c_str(), 1), 1);
    ASSERT_EQ(convert_vga_frame(dir.file("b.bmp").c_str(), dir.file("b.raw").c_str(), 1), 1);
    EXPECT_EQ(read_file(dir.file("a.bmp")), read_file(dir.file("b.bmp")));
}

TEST(VgaFrameJob, WinMainDispatchesOnFieldSix) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("in.raw"), seeded_bytes(kHalf, 5)));
    // The fifth field is the half flag, hence the kHalf input and the 230454-byte result.
    const std::string line = dir.file("out.bmp") + " " + dir.file("in.raw") + " 0 0 1 1";
    EXPECT_EQ(WinMain(nullptr, nullptr, line.c_str(), 0), 1);
    EXPECT_EQ(read_file(dir.file("out.bmp")).size(), 230454u);
}

// Each failure: the job returns 0, releases everything, and an existing output
// file keeps its bytes.
TEST(VgaFrameJob, FailureRows) {
    enum class Fault { none, missing_input, short_file, empty_file, fail_raw_buffer, short_read, fail_wcd, no_folder };
    struct Case {
        const char* name;
        Fault fault;
        const char* line;  // debugger line expected, or null
    };
    const Case cases[] = {
        {"input missing", Fault::missing_input, nullptr},
        {"307199 bytes", Fault::short_file, nullptr},
        {"empty input", Fault::empty_file, nullptr},
        {"raw buffer", Fault::fail_raw_buffer, nullptr},
        {"short read", Fault::short_read, nullptr},
        {"pipeline fails", Fault::fail_wcd, "HUEM_ProcessColorVGA: unable to allocate wcd\n"},
        {"output folder missing", Fault::no_folder, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SeamGuard seam;
        std::string in = dir.file("in.raw"), out = dir.file("out.bmp");
        const std::vector<uint8_t> old(100, 0x42);
        // An output already in place exposes a failing job that truncates, replaces or deletes it.
        ASSERT_TRUE(write_file(out, old));
        std::vector<uint8_t> frame = seeded_bytes(kFull, 11);
        if (c.fault == Fault::short_file) frame.resize(kFull - 1);
        if (c.fault == Fault::empty_file) frame.clear();
        if (c.fault != Fault::missing_input) {
            ASSERT_TRUE(write_file(in, frame));
        }
        // The index follows the job's allocation order, 0 for the raw buffer and 1 for wcd, so a
        // new allocation ahead of either shifts these numbers.
        if (c.fault == Fault::fail_raw_buffer) host::fail_allocation_at(0);
        if (c.fault == Fault::fail_wcd) host::fail_allocation_at(1);
        if (c.fault == Fault::short_read) host::short_read_at(0);
        // Only the job's target moves; the byte check still reads the original out.bmp.
        if (c.fault == Fault::no_folder) out = dir.file("none/out.bmp");
        EXPECT_EQ(convert_vga_frame(out.c_str(), in.c_str(), 0), 0);
        EXPECT_EQ(read_file(dir.file("out.bmp")), old);
        EXPECT_TRUE(seam.nothing_leaked());
        if (c.line != nullptr) {
            EXPECT_EQ(seam.lines, std::vector<std::string>{c.line});
        } else {
            EXPECT_TRUE(seam.lines.empty());
        }
    }
    EXPECT_EQ(convert_vga_frame(nullptr, "in.raw", 0), 0);
    EXPECT_EQ(convert_vga_frame("out.bmp", nullptr, 0), 0);
}
