// Fit to frame: the stretch pattern, row blending, both passes against their
// closed forms and the worked rows and columns, the halving mode and failures.

#include "host_library/geometry_blocks.h"

#include "geometry/fit_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "geometry/dib.h"
#include "host/fault_seam.h"
#include "host/memory.h"
#include "tests/geometry/dib_fixture.h"

using namespace geometry_test;

namespace {

// Tests the enlargement of a 508x365 or 254x182 picture to a 640x480 or 320x240 frame, done as a
// horizontal stretch followed by a vertical blend. Expected frames are computed separately from
// closed forms that truncate after each pass, while smaller tests pin the weight pattern, the row
// blend and pixels worked by hand. Results are read through the returned span, which points into
// the frame block, at the source, or nowhere, depending on flag, mode and failures. The allocation
// tally is shared state, so it is reset just before a measured call.
constexpr uint32_t kFrameBlock = 922664;

// Frame size fw x fh, source size sw x sh, and the vertical ratio: den source rows cover num frame
// rows, so 480 * 73 / 96 = 365 and 240 * 91 / 120 = 182. The horizontal ratio is 127 / 160 for
// both shapes: 640 gives 508 and 320 gives 254.
struct Shape {
    int16_t flag;
    int32_t fw, fh, sw, sh, den, num;
};
constexpr Shape kLarge{0, 640, 480, 508, 365, 73, 96};
constexpr Shape kSmall{1, 320, 240, 254, 182, 91, 120};

// Two bytes per frame column: the weight of the current source column, then that of the next one.
std::vector<uint8_t> pattern(int16_t a, int16_t n) {
    std::vector<uint8_t> out(2 * static_cast<size_t>(n));
    make_stretch_pattern(out, a, n);
    return out;
}

// Frame pixel byte at (column, stored row); frame rows have no padding.
uint8_t frame_byte(std::span<const uint8_t> frame, int32_t fw, int32_t x, int32_t row, int32_t b) {
    // No padding is needed because 640 * 3 = 1920 and 320 * 3 = 960 are already multiples of 4.
    return frame[40 + static_cast<size_t>(row) * fw * 3 + static_cast<size_t>(3 * x + b)];
}

// Expected frame from the closed forms of both passes, rows in stored order.
std::vector<uint8_t> closed_form_frame(GlobalBlock& src, const Shape& s) {
    // Result of the horizontal pass: already fw wide, but still with the sh rows of the source.
    std::vector<uint8_t> staged(static_cast<size_t>(s.fw) * 3 * s.sh);
    for (int32_t r = 0; r < s.sh; ++r)
        for (int32_t j = 0; j < s.fw; ++j)
            for (int32_t b = 0; b < 3; ++b) {
                // c is the source column in which frame column j starts; rem is how far its end
                // reaches past a column boundary, in 160ths. For j = 1, c is 0 and rem is 254 %
                // 160 = 94, giving weights 33 and 94.
                const int32_t c = 127 * j / 160, rem = 127 * (j + 1) % 160;
                int32_t v;
                // The last frame column ends exactly at source column sw, which does not exist, so
                // it copies column sw - 1 instead of blending.
                if (j == s.fw - 1)
                    v = stored_byte(src.bytes(), s.sw - 1, r, b);
                else if (127 * (j + 1) / 160 == c)
                    v = stored_byte(src.bytes(), c, r, b);
                else {
                    // An end exactly on a boundary leaves rem at 0 but still blends with weight 1:
                    // j = 159 gives 126 and 1.
                    const int32_t w1 = rem > 0 ? rem : 1;
                    v = ((127 - w1) * stored_byte(src.bytes(), c, r, b) + w1 * stored_byte(src.bytes(), c + 1, r, b)) /
                        127;
                }
                // Truncating to a byte here matters: the vertical pass blends these rounded-down
                // values, so merging both passes into one division would give different results.
                staged[(static_cast<size_t>(r) * s.fw + j) * 3 + b] = static_cast<uint8_t>(v);
            }
    const size_t row_bytes = static_cast<size_t>(s.fw) * 3;
    std::vector<uint8_t> out(row_bytes * s.fh);
    for (int32_t k = 0; k < s.fh; ++k) {
        // sr is the source row where frame row k starts, and e is where that row ends, in units of
        // 1/num of a source row. For the large frame and k = 1, sr is 0 and e is 146, which is 50
        // past 96, so the weights are 23 and 50.
        const int32_t sr = s.den * k / s.num, e = s.den * (k + 1);
        for (size_t i = 0; i < row_bytes; ++i) {
            const int32_t p = staged[sr * row_bytes + i];
            // Unlike the horizontal pass, an end exactly on the boundary copies. The last row
            // relies on this: for k = 479, e is 35040 = 96 * 365, so row 365, past the end, is not
            // read.
            if (e <= s.num * (sr + 1)) {
                out[k * row_bytes + i] = static_cast<uint8_t>(p);
            } else {
                const int32_t w1 = e - s.num * (sr + 1);
                const int32_t q = staged[(sr + 1) * row_bytes + i];
                out[k * row_bytes + i] = static_cast<uint8_t>(((s.den - w1) * p + w1 * q) / s.den);
            }
        }
    }
    return out;
}

GlobalBlock random_source(const Shape& s, uint32_t seed) {
    GlobalBlock src = make_dib(static_cast<int16_t>(s.sw), static_cast<int16_t>(s.sh));
    fill_random(src.bytes(), seed);
    return src;
}

}  // namespace

TEST(StretchPattern, PairsForOneHundredTwentySevenOverOneSixty) {
    const auto p = pattern(127, 160);
    const std::array<std::pair<int, int>, 10> head = {
        {{127, 0}, {33, 94}, {66, 61}, {99, 28}, {127, 0}, {5, 122}, {38, 89}, {71, 56}, {104, 23}, {127, 0}}};
    for (size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(p[2 * i], head[i].first) << i;
        EXPECT_EQ(p[2 * i + 1], head[i].second) << i;
    }
    EXPECT_EQ(p[2 * 158], 94);
    EXPECT_EQ(p[2 * 158 + 1], 33);
    EXPECT_EQ(p[2 * 159], 126);  // the exact boundary still moves on
    EXPECT_EQ(p[2 * 159 + 1], 1);
    int moves = 0;
    for (size_t i = 0; i < 160; ++i) {
        // A second weight of 0 means the column is copied and the source position stays put;
        // otherwise it moves on by one.
        if (p[2 * i + 1] != 0) {
            ++moves;
            EXPECT_EQ(p[2 * i] + p[2 * i + 1], 127) << i;
        }
    }
    // 160 frame columns advance 127 source columns, so the other 33 entries are plain copies.
    EXPECT_EQ(moves, 127);
}

TEST(StretchPattern, WritesNothingIntoATooSmallBlock) {
    // Five pairs need 10 bytes, so 9 is one short; the 0xEE fill reveals any partial write.
    std::vector<uint8_t> out(9, 0xEE);
    make_stretch_pattern(out, 3, 5);
    EXPECT_EQ(out, std::vector<uint8_t>(9, 0xEE));
    make_stretch_pattern(out, 3, -5);
    EXPECT_EQ(out, std::vector<uint8_t>(9, 0xEE));
}

TEST(BlendRows, WeighsTheTwoRowsAndTruncates) {
    // Two rows of four bytes, stored one after the other.
    const std::vector<uint8_t> src = {100, 0, 255, 7, 200, 255, 255, 8};
    std::vector<uint8_t> dst(4, 0xEE);
    blend_rows(dst, src, 23, 50, 4);
    // The last byte is 561 / 73 = 7.68, stored as 7, which tells truncation from rounding.
    EXPECT_EQ(dst, (std::vector<uint8_t>{(23 * 100 + 50 * 200) / 73, (50 * 255) / 73, 255, (23 * 7 + 50 * 8) / 73}));
    // Short buffers or weights summing to 0 leave the destination alone.
    std::vector<uint8_t> untouched(4, 0xEE);
    // Two rows of 4 need 8 source bytes; this span has 7.
    blend_rows(untouched, std::span(src).first(7), 1, 1, 4);
    blend_rows(untouched, src, 0, 0, 4);
    EXPECT_EQ(untouched, std::vector<uint8_t>(4, 0xEE));
}

TEST(FitDibToFrame, BothFramesMatchTheClosedForms) {
    for (const Shape& s : {kLarge, kSmall}) {
        SCOPED_TRACE(s.fw);
        GlobalBlock src = random_source(s, static_cast<uint32_t>(s.fw));
        // Kept to prove that the stretch leaves the source untouched.
        const auto src_before = std::vector<uint8_t>(src.bytes().begin(), src.bytes().end());
        GlobalBlock frame(kFrameBlock);
        const auto out = fit_dib_to_frame(frame.bytes(), src.bytes(), s.flag, 0);
        ASSERT_EQ(out.data(), frame.data());
        const BitmapInfoHeader h = read_dib_header(out);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, s.fw);
        EXPECT_EQ(h.biHeight, s.fh);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, 24);
        EXPECT_EQ(h.biCompression, 0u);
        EXPECT_EQ(h.biSizeImage, static_cast<uint32_t>(s.fw * s.fh * 3));
        EXPECT_EQ(h.biXPelsPerMeter, 5905);
        EXPECT_EQ(h.biYPelsPerMeter, 5905);
        EXPECT_EQ(h.biClrUsed, 0u);
        EXPECT_EQ(h.biClrImportant, 0u);
        const auto want = closed_form_frame(src, s);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin() + 40));
        EXPECT_TRUE(std::equal(src_before.begin(), src_before.end(), src.bytes().begin()));
    }
}

TEST(FitDibToFrame, HorizontalWorkedColumns) {
    for (const Shape& s : {kLarge, kSmall}) {
        SCOPED_TRACE(s.fw);
        GlobalBlock src = random_source(s, 7);
        GlobalBlock frame(kFrameBlock);
        const auto out = fit_dib_to_frame(frame.bytes(), src.bytes(), s.flag, 0);
        // Source stored row 0 (the bottom) stretched is frame stored row 0.
        auto P = [&](int32_t x) { return int32_t{stored_byte(src.bytes(), x, 0, 1)}; };
        // Frame row 0 copies stretched row 0 without blending in both shapes, so these values test
        // the horizontal pass alone.
        auto F = [&](int32_t j) { return int32_t{frame_byte(out, s.fw, j, 0, 1)}; };
        EXPECT_EQ(F(0), P(0));
        EXPECT_EQ(F(1), (33 * P(0) + 94 * P(1)) / 127);
        EXPECT_EQ(F(2), (66 * P(1) + 61 * P(2)) / 127);
        EXPECT_EQ(F(3), (99 * P(2) + 28 * P(3)) / 127);
        EXPECT_EQ(F(4), P(3));
        EXPECT_EQ(F(5), (5 * P(3) + 122 * P(4)) / 127);
        EXPECT_EQ(F(6), (38 * P(4) + 89 * P(5)) / 127);
        EXPECT_EQ(F(7), (71 * P(5) + 56 * P(6)) / 127);
        EXPECT_EQ(F(8), (104 * P(6) + 23 * P(7)) / 127);
        EXPECT_EQ(F(9), P(7));
        EXPECT_EQ(F(159), (126 * P(126) + P(127)) / 127);
        // The pattern repeats every 160 columns, starting again at source column 127.
        EXPECT_EQ(F(160), P(127));
        EXPECT_EQ(F(s.fw - 1), P(s.sw - 1));
    }
}

TEST(FitDibToFrame, AlternatingColumnsGiveOneEightyEightInColumnOne) {
    GlobalBlock src = make_dib(508, 365);
    for (int32_t row = 0; row < 365; ++row)
        for (int32_t x = 0; x < 508; ++x)
            for (int32_t b = 0; b < 3; ++b) stored_byte(src.bytes(), x, row, b) = (x % 2) ? 255 : 0;
    GlobalBlock frame(kFrameBlock);
    const auto out = fit_dib_to_frame(frame.bytes(), src.bytes(), 0, 0);
    for (int32_t row : {0, 200, 479}) {
        EXPECT_EQ(frame_byte(out, 640, 0, row, 0), 0);
        // 94 * 255 / 127 = 188.7, truncated to 188. Equal rows blend to the same value, so the
        // result holds at any height.
        EXPECT_EQ(frame_byte(out, 640, 1, row, 2), 188);
        EXPECT_EQ(frame_byte(out, 640, 639, row, 1), 255);  // source column 507 is white
    }
}

TEST(FitDibToFrame, VerticalWorkedRows) {
    struct Case {
        Shape s;
        std::array<std::array<int, 2>, 5> weights;  // (w0 for S[i], w1 for S[i+1]) of rows 0..4
        std::array<int, 5> first;                   // source row weighed by w0
    };
    const Case cases[] = {
        {kLarge, {{{73, 0}, {23, 50}, {46, 27}, {69, 4}, {73, 0}}}, {0, 0, 1, 2, 3}},
        {kSmall, {{{91, 0}, {29, 62}, {58, 33}, {87, 4}, {91, 0}}}, {0, 0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s.fw);
        // Uniform rows with distinct values pass the horizontal stretch unchanged.
        GlobalBlock src = make_dib(static_cast<int16_t>(c.s.sw), static_cast<int16_t>(c.s.sh));
        // Neighbouring rows differ, so a wrong row or swapped weights would show.
        auto S = [](int32_t row) { return (row * 37 + 11) % 256; };
        for (int32_t row = 0; row < c.s.sh; ++row)
            for (int32_t x = 0; x < c.s.sw; ++x)
                for (int32_t b = 0; b < 3; ++b) stored_byte(src.bytes(), x, row, b) = static_cast<uint8_t>(S(row));
        GlobalBlock frame(kFrameBlock);
        const auto out = fit_dib_to_frame(frame.bytes(), src.bytes(), c.s.flag, 0);
        for (int32_t k = 0; k < 5; ++k) {
            const int w0 = c.weights[k][0], w1 = c.weights[k][1], r = c.first[k];
            // Large frame, row 1: S(0) = 11 and S(1) = 48, so (23 * 11 + 50 * 48) / 73 = 36.
            const int want = (w0 * S(r) + w1 * S(r + 1)) / c.s.den;
            for (int32_t x : {0, 1, c.s.fw - 1}) EXPECT_EQ(frame_byte(out, c.s.fw, x, k, 0), want) << "row " << k;
        }
        EXPECT_EQ(frame_byte(out, c.s.fw, 5, c.s.fh - 1, 2), S(c.s.sh - 1));
    }
}

TEST(FitDibToFrame, UniformSourceGivesUniformFrame) {
    for (const Shape& s : {kLarge, kSmall}) {
        GlobalBlock src = make_dib(static_cast<int16_t>(s.sw), static_cast<int16_t>(s.sh));
        fill_pixels(src.bytes(), 201);
        GlobalBlock frame(kFrameBlock);
        const auto out = fit_dib_to_frame(frame.bytes(), src.bytes(), s.flag, 0);
        const auto pixels = out.subspan(40, static_cast<size_t>(s.fw) * s.fh * 3);
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t v) { return v == 201; }));
    }
}

TEST(FitDibToFrame, SmallFrameIgnoresTheMode) {
    GlobalBlock src = random_source(kSmall, 3);
    GlobalBlock a(kFrameBlock), b(kFrameBlock);
    // Flags -1 and 1 both select the small frame, and modes 1 and 2 must not change it; the whole
    // blocks are compared, not just the pixels.
    const auto out_a = fit_dib_to_frame(a.bytes(), src.bytes(), -1, 1);
    const auto out_b = fit_dib_to_frame(b.bytes(), src.bytes(), 1, 2);
    ASSERT_EQ(out_a.data(), a.data());
    ASSERT_EQ(out_b.data(), b.data());
    EXPECT_TRUE(std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin()));
}

TEST(FitDibToFrame, ModeOneWithFlagZeroReturnsTheSource) {
    GlobalBlock src = random_source(kLarge, 1);
    GlobalBlock frame(kFrameBlock);
    // Reset after both blocks exist, so that the count covers only the call.
    host::reset_tally();
    const auto out = fit_dib_to_frame(frame.bytes(), src.bytes(), 0, 1);
    EXPECT_EQ(host::tally().allocations, 0u);
    host::reset_tally();
    EXPECT_EQ(out.data(), src.data());
    EXPECT_EQ(out.size(), src.size());
    EXPECT_TRUE(std::all_of(frame.bytes().begin(), frame.bytes().end(), [](uint8_t v) { return v == 0; }));
}

TEST(FitDibToFrame, ModeTwoHalvesTheLargeFrame) {
    GlobalBlock src = random_source(kLarge, 2);
    GlobalBlock full(kFrameBlock), half(kFrameBlock);
    const auto big = fit_dib_to_frame(full.bytes(), src.bytes(), 0, 0);
    const auto out = fit_dib_to_frame(half.bytes(), src.bytes(), 0, 2);
    ASSERT_EQ(out.data(), half.data());
    const BitmapInfoHeader h = read_dib_header(out);
    EXPECT_EQ(h.biWidth, 320);
    EXPECT_EQ(h.biHeight, 240);
    EXPECT_EQ(h.biSizeImage, 230400u);
    EXPECT_EQ(h.biXPelsPerMeter, 5905);
    EXPECT_EQ(h.biYPelsPerMeter, 5905);
    // Halving keeps every second pixel of every second row without averaging, so (x, row) must
    // equal (2x, 2row) of the full frame.
    int32_t mismatches = 0;
    for (int32_t row = 0; row < 240; ++row)
        for (int32_t x = 0; x < 320; ++x)
            for (int32_t b = 0; b < 3; ++b)
                if (frame_byte(out, 320, x, row, b) != frame_byte(big, 640, 2 * x, 2 * row, b)) ++mismatches;
    EXPECT_EQ(mismatches, 0);
}

TEST(FitDibToFrame, WorkBufferFailureGivesEmpty) {
    GlobalBlock src = random_source(kLarge, 4);
    GlobalBlock frame(kFrameBlock);
    // Taken once source and frame are live, so a difference afterwards can only come from the
    // call.
    const int32_t live = host::tally().live_blocks;
    host::reset_tally();
    // Index 0 is the first request after the reset, the one made inside the call.
    host::fail_allocation_at(0);
    const auto out = fit_dib_to_frame(frame.bytes(), src.bytes(), 0, 0);
    EXPECT_EQ(host::tally().allocations, 1u);
    host::reset_tally();
    EXPECT_EQ(out.data(), nullptr);
    EXPECT_EQ(host::tally().live_blocks, live);
}

TEST(FitDibToFrame, RefusesSourcesItCannotStretch) {
    struct Case {
        const char* what;
        int16_t flag;
        int32_t width, height;
        uint16_t bits;
        uint32_t frame_bytes;
        int32_t shrink;
    };
    // The large frame needs 40 + 640 * 480 * 3 = 921640 bytes, so 921639 is one too few.
    const Case cases[] = {
        {"small source for the large frame", 0, 254, 182, 24, kFrameBlock, 0},
        {"large source for the small frame", 1, 508, 365, 24, kFrameBlock, 0},
        {"one row short", 0, 508, 364, 24, kFrameBlock, 0},
        {"32 bits per pixel", 0, 508, 365, 32, kFrameBlock, 0},
        {"top-down source", 1, 254, -182, 24, kFrameBlock, 0},
        {"frame block too small", 0, 508, 365, 24, 921639, 0},
        {"source span short of its rows", 1, 254, 182, 24, kFrameBlock, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Large enough for the 508x365 24-bit source, whose rows take 508 * 3 = 1524 bytes.
        GlobalBlock src(40 + 1524 * 365);
        BitmapInfoHeader h;
        h.biWidth = c.width;
        h.biHeight = c.height;
        h.biBitCount = c.bits;
        write_dib_header(src.bytes(), h);
        // Used only when shrink is set: 40 + 764 * 182 = 139088 for the small source, less one
        // byte. For the top-down case the cast turns -182 into 65354, but that value is not used.
        const size_t needed =
            40 + size_t{dib_stride(static_cast<int16_t>(c.width), 24)} * static_cast<uint16_t>(c.height);
        const auto span = src.bytes().first(c.shrink ? needed - static_cast<size_t>(c.shrink) : src.size());
        GlobalBlock frame(c.frame_bytes);
        host::reset_tally();
        EXPECT_EQ(fit_dib_to_frame(frame.bytes(), span, c.flag, 0).data(), nullptr);
        // Refusal must come before the work buffer is requested.
        EXPECT_EQ(host::tally().allocations, 0u);
        host::reset_tally();
        EXPECT_TRUE(std::all_of(frame.bytes().begin(), frame.bytes().end(), [](uint8_t v) { return v == 0; }));
    }
}
