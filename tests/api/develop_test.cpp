// The public API through the shared library: the BMP bytes of developed
// samples against the files the zuvaimg program writes, the picture's layout
// against the pipeline's DIB, the caller's bytes left alone, and refused input.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/memory.h"
#include "host_vga/process_color_vga.h"
#include "test_support.h"
#include "zuvaimg/zuvaimg.h"

using testing_support::read_file;
using testing_support::seeded_bytes;
using testing_support::TempDir;

namespace {

const std::string kSamples = std::string(ZUVA_SOURCE_DIR) + "/samples/";

// Runs the built program with the six fields; its exit status, or -1.
int run_zuvaimg(const std::vector<std::string>& fields) {
    const std::string exe = std::string(ZUVA_BIN_DIR) + "/zuvaimg";
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& f : fields) argv.push_back(const_cast<char*>(f.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The pipeline's own DIB for a mosaic, as the program's BMP file would carry it.
std::vector<uint8_t> pipeline_bmp(std::vector<uint8_t> mosaic, int16_t w, int16_t h) {
    uint8_t* dib = HUEM_ProcessColorVGA(mosaic.data(), w, h);
    if (dib == nullptr) return {};
    const uint32_t dib_bytes = GlobalSize(GlobalHandle(dib));
    std::vector<uint8_t> bmp(14, 0);
    const uint32_t file_bytes = 14 + dib_bytes;
    bmp[0] = 'B';
    bmp[1] = 'M';
    for (int i = 0; i < 4; ++i) bmp[2 + i] = static_cast<uint8_t>(file_bytes >> (8 * i));
    bmp[10] = 54;
    bmp.insert(bmp.end(), dib, dib + dib_bytes);
    global_release(dib);
    return bmp;
}

}  // namespace

// Both jobs, both sizes, on the bundled samples: the bytes encode_bmp gives equal
// the file the program writes.
TEST(PublicApi, EncodedSamplesEqualTheProgramsFiles) {
    struct Case {
        const char* sample;
        bool library;
        bool half;
    };
    const Case cases[] = {
        {"chart_vga.raw", false, false},
        {"chart_vga_half.raw", false, true},
        {"chart_library.raw", true, false},
        {"chart_library.raw", true, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sample) + (c.half ? " half" : " full"));
        const std::vector<uint8_t> raw = read_file(kSamples + c.sample);
        ASSERT_FALSE(raw.empty());
        const std::string out = dir.file("out.bmp");
        const std::string size = c.library ? std::to_string(raw.size()) : "0";
        ASSERT_EQ(run_zuvaimg({out, kSamples + c.sample, size, "1", c.half ? "1" : "0", c.library ? "0" : "1"}), 1);

        const zuvaimg::Result r = c.library ? zuvaimg::develop_library_frame(raw, 1, c.half)
                                            : zuvaimg::develop_vga(raw, c.half ? 320 : 640, c.half ? 240 : 480);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->width, c.half ? 320 : 640);
        EXPECT_EQ(r->height, c.half ? 240 : 480);
        EXPECT_EQ(r->rgb.size(), size_t(3) * r->width * r->height);
        EXPECT_EQ(zuvaimg::encode_bmp(*r), read_file(out));
    }
}

// Sizes whose rows need padding in a BMP, and the extremes: the picture is packed
// and top row first in R, G, B; encoding it gives back the pipeline's DIB.
TEST(PublicApi, PictureLayoutAgainstThePipelinesDib) {
    struct Size {
        int16_t w;
        int16_t h;
    };
    for (const Size s : {Size{2, 2}, Size{6, 4}, Size{10, 8}, Size{2728, 2}, Size{2, 2728}, Size{642, 6}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const std::vector<uint8_t> mosaic = seeded_bytes(size_t(s.w) * s.h, 7 + s.w);
        const zuvaimg::Result r = zuvaimg::develop_vga(mosaic, s.w, s.h);
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(r->rgb.size(), size_t(3) * s.w * s.h);
        const std::vector<uint8_t> expected = pipeline_bmp(mosaic, s.w, s.h);
        ASSERT_EQ(zuvaimg::encode_bmp(*r), expected);

        // Rows lie bottom-up in the DIB: the picture's first pixel is the first of the
        // DIB's last row, bytes swapped; its last pixel is the last of the DIB's first row.
        const size_t stride = (size_t(s.w) * 3 + 3) / 4 * 4;
        const uint8_t* top_row = expected.data() + 54 + (size_t(s.h) - 1) * stride;
        const uint8_t* bottom_row_end = expected.data() + 54 + size_t(s.w) * 3;
        const std::vector<uint8_t>& rgb = r->rgb;
        EXPECT_EQ((std::vector<uint8_t>{rgb[0], rgb[1], rgb[2]}),
                  (std::vector<uint8_t>{top_row[2], top_row[1], top_row[0]}));
        EXPECT_EQ((std::vector<uint8_t>(rgb.end() - 3, rgb.end())),
                  (std::vector<uint8_t>{bottom_row_end[-1], bottom_row_end[-2], bottom_row_end[-3]}));
    }
}

// Every pixel of every row, at row lengths around the vector steps of the byte
// swap (and its tail): the picture against the pipeline's DIB, and an encoded
// picture of any width against the BMP layout written out here.
TEST(PublicApi, EveryPixelAtEveryRowLength) {
    for (int w = 1; w <= 36; ++w) {
        SCOPED_TRACE("width " + std::to_string(w));
        for (int h : {1, 3}) {
            zuvaimg::Picture p{w, h, seeded_bytes(size_t(3) * w * h, 40 + w * h)};
            const size_t stride = (size_t(w) * 3 + 3) / 4 * 4;
            std::vector<uint8_t> expected(54 + stride * size_t(h), 0);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const uint8_t* rgb = p.rgb.data() + (size_t(y) * w + x) * 3;
                    uint8_t* bgr = expected.data() + 54 + size_t(h - 1 - y) * stride + size_t(x) * 3;
                    bgr[0] = rgb[2], bgr[1] = rgb[1], bgr[2] = rgb[0];
                }
            }
            const std::vector<uint8_t> bmp = zuvaimg::encode_bmp(p);
            ASSERT_EQ(bmp.size(), expected.size());
            EXPECT_TRUE(std::equal(bmp.begin() + 54, bmp.end(), expected.begin() + 54));
        }
        if (w % 2 != 0) continue;
        const std::vector<uint8_t> mosaic = seeded_bytes(size_t(w) * 4, 60 + w);
        const zuvaimg::Result r = zuvaimg::develop_vga(mosaic, w, 4);
        ASSERT_TRUE(r) << r.error();
        const std::vector<uint8_t> dib = pipeline_bmp(mosaic, static_cast<int16_t>(w), 4);
        const size_t stride = (size_t(w) * 3 + 3) / 4 * 4;
        std::vector<uint8_t> expected;
        for (int y = 0; y < 4; ++y) {
            const uint8_t* row = dib.data() + 54 + size_t(3 - y) * stride;
            for (int x = 0; x < w; ++x) expected.insert(expected.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        }
        EXPECT_EQ(r->rgb, expected);
    }
}

// develop_vga_bmp gives encode_bmp's file of develop_vga's picture, in one
// vector reused from size to size (padded rows among them, a larger file
// before a smaller one, and bytes left over from other use); a refused frame
// leaves it empty.
TEST(PublicApi, BmpFileStraightFromTheDevelopment) {
    struct Size {
        int w;
        int h;
    };
    std::vector<uint8_t> file(size_t{3} << 20, 0xA5);
    for (const Size s : {Size{640, 480}, Size{6, 4}, Size{2, 2}, Size{642, 6}, Size{10, 8}, Size{320, 240}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const std::vector<uint8_t> mosaic = seeded_bytes(size_t(s.w) * s.h, 11 + s.w);
        const zuvaimg::Result r = zuvaimg::develop_vga(mosaic, s.w, s.h);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(zuvaimg::develop_vga_bmp(mosaic, s.w, s.h, file), std::nullopt);
        EXPECT_EQ(file, zuvaimg::encode_bmp(*r));
    }
    const std::vector<uint8_t> mosaic = seeded_bytes(size_t{64} * 48, 5);
    // The thread's plan keeps none of the caller's memory: develop_vga after
    // the vector is gone still writes its own.
    const std::vector<uint8_t> expected = zuvaimg::encode_bmp(*zuvaimg::develop_vga(mosaic, 64, 48));
    ASSERT_EQ(zuvaimg::develop_vga_bmp(mosaic, 64, 48, file), std::nullopt);
    file = std::vector<uint8_t>();
    const std::vector<uint8_t> other(expected.size(), 0x5A);  // most likely where the file was
    EXPECT_EQ(zuvaimg::encode_bmp(*zuvaimg::develop_vga(mosaic, 64, 48)), expected);
    EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](uint8_t b) { return b == 0x5A; }));
    EXPECT_EQ(zuvaimg::develop_vga_bmp(mosaic, 63, 48, file), zuvaimg::Error::refused_size);
    EXPECT_TRUE(file.empty());
    ASSERT_EQ(zuvaimg::develop_vga_bmp(mosaic, 64, 48, file), std::nullopt);
    EXPECT_EQ(zuvaimg::develop_vga_bmp(std::span(mosaic).first(64 * 48 - 1), 64, 48, file),
              zuvaimg::Error::short_input);
    EXPECT_TRUE(file.empty());
}

// Noise is full of pixels the defect correction replaces; the caller's bytes,
// and the extra bytes past the frame, stay as they were.
TEST(PublicApi, CallersMosaicIsNeverChanged) {
    std::vector<uint8_t> mosaic = seeded_bytes(64 * 48 + 5, 3);
    const std::vector<uint8_t> before = mosaic;
    const zuvaimg::Result r = zuvaimg::develop_vga(mosaic, 64, 48);
    ASSERT_TRUE(r);
    EXPECT_EQ(mosaic, before);
    EXPECT_EQ(zuvaimg::encode_bmp(*r), pipeline_bmp(std::vector<uint8_t>(before.begin(), before.end() - 5), 64, 48));

    std::vector<uint8_t> frame = read_file(kSamples + "chart_library.raw");
    const std::vector<uint8_t> frame_before = frame;
    ASSERT_TRUE(zuvaimg::develop_library_frame(frame, 0, true));
    EXPECT_EQ(frame, frame_before);
}

// The progress callback sees the fifteen steps in order, each with the total.
TEST(PublicApi, ProgressReportsEachStep) {
    std::vector<int> steps;
    const zuvaimg::Result r = zuvaimg::develop_vga(seeded_bytes(size_t{16} * 12, 1), 16, 12, [&](int step, int total) {
        EXPECT_EQ(total, 15);
        steps.push_back(step);
    });
    ASSERT_TRUE(r);
    std::vector<int> expected(15);
    for (int i = 0; i < 15; ++i) expected[size_t(i)] = i;
    EXPECT_EQ(steps, expected);
}

// Each refusal gives its code, before any work, and words a user can act on.
TEST(PublicApi, RefusedInput) {
    const std::vector<uint8_t> big(size_t{2730} * 2730, 1);
    struct Case {
        const char* name;
        zuvaimg::Result result;
        zuvaimg::Error expected;
    };
    const std::span<const uint8_t> all = big;
    const Case cases[] = {
        {"odd width", zuvaimg::develop_vga(all, 641, 480), zuvaimg::Error::refused_size},
        {"odd height", zuvaimg::develop_vga(all, 640, 479), zuvaimg::Error::refused_size},
        {"zero", zuvaimg::develop_vga(all, 0, 480), zuvaimg::Error::refused_size},
        {"negative", zuvaimg::develop_vga(all, -640, 480), zuvaimg::Error::refused_size},
        {"too wide", zuvaimg::develop_vga(all, 2730, 2), zuvaimg::Error::refused_size},
        {"too tall", zuvaimg::develop_vga(all, 2, 2730), zuvaimg::Error::refused_size},
        {"width wraps to 2 in 16 bits", zuvaimg::develop_vga(all, 65538, 2), zuvaimg::Error::refused_size},
        {"height wraps to 2 in 16 bits", zuvaimg::develop_vga(all, 2, 65538), zuvaimg::Error::refused_size},
        {"both wrap to 640x480", zuvaimg::develop_vga(all, 65536 + 640, 65536 + 480), zuvaimg::Error::refused_size},
        {"vga one byte short", zuvaimg::develop_vga(all.first(size_t{640} * 480 - 1), 640, 480),
         zuvaimg::Error::short_input},
        {"vga empty", zuvaimg::develop_vga({}, 2, 2), zuvaimg::Error::short_input},
        {"library one byte short", zuvaimg::develop_library_frame(all.first(125951), 1, false),
         zuvaimg::Error::short_input},
        {"balance above", zuvaimg::develop_library_frame(all, 32768, false), zuvaimg::Error::bad_argument},
        {"balance below", zuvaimg::develop_library_frame(all, -32769, true), zuvaimg::Error::bad_argument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.result);
        EXPECT_EQ(c.result.code(), c.expected);
        EXPECT_EQ(c.result.error(), zuvaimg::describe(c.expected));
    }
    // The ends of the ranges are taken, and bytes past one library frame are ignored.
    EXPECT_TRUE(zuvaimg::develop_library_frame(all.first(125952), 32767, true));
    EXPECT_TRUE(zuvaimg::develop_library_frame(all.first(125953), -32768, true));
    EXPECT_TRUE(zuvaimg::develop_vga(all.first(size_t{2728} * 2), 2728, 2));
}

TEST(PublicApi, EveryErrorHasItsOwnWords) {
    using zuvaimg::Error;
    std::vector<std::string_view> seen;
    for (const Error e : {Error::refused_size, Error::short_input, Error::bad_argument, Error::no_colour_library,
                          Error::out_of_memory}) {
        const std::string_view words = zuvaimg::describe(e);
        EXPECT_GT(words.size(), 8u);
        for (const std::string_view other : seen) EXPECT_NE(words, other);
        seen.push_back(words);
    }
}

// A picture without pixels, or with fewer bytes than its size, has no BMP file.
TEST(PublicApi, EncodeRefusesInconsistentPictures) {
    EXPECT_TRUE(zuvaimg::encode_bmp(zuvaimg::Picture{}).empty());
    EXPECT_TRUE(zuvaimg::encode_bmp(zuvaimg::Picture{2, 2, std::vector<uint8_t>(11)}).empty());
    EXPECT_TRUE(zuvaimg::encode_bmp(zuvaimg::Picture{-2, 2, std::vector<uint8_t>(12)}).empty());
    EXPECT_EQ(zuvaimg::encode_bmp(zuvaimg::Picture{2, 2, std::vector<uint8_t>(12)}).size(), 54u + 16u);
}
