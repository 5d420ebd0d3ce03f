// Convolution and the sharpen presets: worked values, thresholds, masks, kernel
// orientation, even kernel sizes, wide sums and every temporary block failing.

#include "host_library/geometry_blocks.h"

#include "geometry/convolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "geometry/dib.h"
#include "host/fault_seam.h"
#include "host/memory.h"
#include "tests/geometry/dib_fixture.h"

using namespace geometry_test;

namespace {

std::vector<uint8_t> snapshot(const GlobalBlock& b) { return {b.bytes().begin(), b.bytes().end()}; }

// A grey picture with one differing pixel at (2, 2) of a 5x5 picture.
GlobalBlock spot(uint8_t background, uint8_t centre) {
    GlobalBlock dib = make_dib(5, 5);
    fill_pixels(dib.bytes(), background);
    for (int b = 0; b < 3; ++b) picture_byte(dib.bytes(), 2, 2, b) = centre;
    return dib;
}

// Grey value of every pixel, with a check that the three bytes agree.
uint8_t grey(GlobalBlock& dib, int32_t x, int32_t y) {
    const uint8_t v = picture_byte(dib.bytes(), x, y, 0);
    EXPECT_EQ(picture_byte(dib.bytes(), x, y, 1), v);
    EXPECT_EQ(picture_byte(dib.bytes(), x, y, 2), v);
    return v;
}

void expect_spot_result(GlobalBlock& dib, uint8_t centre, uint8_t ring, uint8_t rest) {
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            const bool is_centre = x == 2 && y == 2;
            const bool is_ring = !is_centre && x >= 1 && x <= 3 && y >= 1 && y <= 3;
            EXPECT_EQ(grey(dib, x, y), is_centre ? centre : is_ring ? ring : rest) << x << "," << y;
        }
}

// A 1x1 kernel of weight 1 adds the bias to each byte: the threshold alone decides.
int16_t add_bias(GlobalBlock& dib, int16_t bias, int16_t threshold, uint16_t channels = 7) {
    const int16_t one[] = {1};
    return convolve_dib(dib.bytes(), channels, one, 1, 1, divisor_bias(1, bias), threshold);
}

}  // namespace

TEST(SharpenDib, WorkedSpotValues) {
    struct Case {
        int16_t mode;
        uint8_t background, centre;
        uint8_t want_centre, want_ring;
    };
    const Case cases[] = {
        {2, 50, 60, 80, 47},   // (12*60 - 8*50)/4; neighbours 47 (change 3, stored)
        {0, 50, 60, 73, 50},   // (14*60 - 400)/6; neighbours 48 (change 2, kept 50)
        {-1, 0, 100, 255, 0},  // 1200/4 clamped; neighbours -25 clamped
        {0, 0, 100, 233, 0},   // 1400/6; neighbours -16 clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " centre " << int{c.centre});
        GlobalBlock dib = spot(c.background, c.centre);
        EXPECT_EQ(sharpen_dib(dib.bytes(), c.mode), 1);
        expect_spot_result(dib, c.want_centre, c.want_ring, c.background);
    }
}

TEST(SharpenDib, UniformAndOnePixelPicturesAreUnchanged) {
    for (int16_t mode : {0, 2}) {
        GlobalBlock flat = make_dib(7, 4);
        fill_pixels(flat.bytes(), 173);
        const auto before = snapshot(flat);
        EXPECT_EQ(sharpen_dib(flat.bytes(), mode), 1);
        EXPECT_EQ(snapshot(flat), before);

        GlobalBlock dot = make_dib(1, 1);
        fill_random(dot.bytes(), 5);
        const auto dot_before = snapshot(dot);
        EXPECT_EQ(sharpen_dib(dot.bytes(), mode), 1);
        EXPECT_EQ(snapshot(dot), dot_before);
    }
}

TEST(SharpenDib, EdgesReplicateTheBorderPixels) {
    // A corner pixel stands in for the missing pixels beyond it: on a 2x2 picture
    // a window reaching past it reads the corner again.
    GlobalBlock dib = make_dib(2, 2);
    fill_pixels(dib.bytes(), 50);
    for (int b = 0; b < 3; ++b) picture_byte(dib.bytes(), 0, 0, b) = 60;
    EXPECT_EQ(sharpen_dib(dib.bytes(), 1), 1);
    // Top-left window: 4 x 60 (itself and its replicas) and 5 x 50.
    EXPECT_EQ(grey(dib, 0, 0), (12 * 60 - 3 * 60 - 5 * 50) / 4);
    // Its right neighbour's window: 2 x 60, 7 x 50.
    EXPECT_EQ(grey(dib, 1, 0), (12 * 50 - 6 * 50 - 2 * 60) / 4);
    // The diagonal one sees the 60 once.
    EXPECT_EQ(grey(dib, 1, 1), (12 * 50 - 7 * 50 - 60) / 4);
}

TEST(ConvolveDib, NegativeSumDividesTowardZero) {
    GlobalBlock dib = make_dib(1, 1);
    fill_pixels(dib.bytes(), 1);
    const int16_t kernel[] = {-7};
    EXPECT_EQ(convolve_dib(dib.bytes(), 7, kernel, 1, 1, divisor_bias(4, 10), 0), 1);
    EXPECT_EQ(grey(dib, 0, 0), 9);  // -7 / 4 = -1, plus 10
}

TEST(ConvolveDib, ThresholdDecidesWhichValuesAreStored) {
    struct Case {
        int16_t bias, threshold;
        uint8_t old_value, want;
    };
    const Case cases[] = {
        {0, 0, 77, 77},         {1, 0, 77, 78},           {5, 5, 77, 82},    {5, 6, 77, 77},   {-255, 255, 255, 0},
        {255, 256, 0, 0},       {-100, 32767, 255, 255},  {10, -10, 77, 87}, {10, -9, 77, 77}, {-10, -10, 77, 67},
        {10, -1, 250, 250},     {10, -5, 250, 255},  // clamped 260 -> 255 is a change of 5
        {200, -32768, 10, 210}, {-32768, -32768, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bias " << c.bias << " threshold " << c.threshold);
        GlobalBlock dib = make_dib(3, 2);
        fill_pixels(dib.bytes(), c.old_value);
        EXPECT_EQ(add_bias(dib, c.bias, c.threshold), 1);
        EXPECT_EQ(grey(dib, 2, 1), c.want);
    }
}

TEST(ConvolveDib, NegativeThresholdKeepsStrongEdges) {
    // Through the first preset's kernel a soft step is corrected, a hard one kept.
    const int16_t kernel[] = {-1, -1, -1, -1, 12, -1, -1, -1, -1};
    GlobalBlock dib = spot(50, 60);
    EXPECT_EQ(convolve_dib(dib.bytes(), 7, kernel, 3, 3, divisor_bias(4, 0), -3), 1);
    expect_spot_result(dib, 60, 47, 50);  // centre would move by 20: kept
}

TEST(ConvolveDib, ChannelMaskSelectsBytes) {
    struct Case {
        uint16_t mask;
        bool blue, green, red;
    };
    const Case cases[] = {{0, false, false, false},    {1, false, false, true}, {2, false, true, false},
                          {4, true, false, false},     {7, true, true, true},   {0xFFF8, false, false, false},
                          {0xFFF9, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        GlobalBlock dib = make_dib(3, 3);
        fill_random(dib.bytes(), 33);
        const auto before = snapshot(dib);
        EXPECT_EQ(add_bias(dib, 1, 0, c.mask), 1);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                const bool sel[] = {c.blue, c.green, c.red};
                for (int b = 0; b < 3; ++b) {
                    const size_t at = 40 + static_cast<size_t>(y) * 12 + static_cast<size_t>(3 * x + b);
                    const int old = before[at];
                    const int want = sel[b] ? (old == 255 ? 255 : old + 1) : old;
                    EXPECT_EQ(dib.bytes()[at], want);
                }
            }
    }
}

TEST(ConvolveDib, AllZeroKernelGivesTheClampedBias) {
    const int16_t zeros[9] = {};
    struct Case {
        int16_t bias;
        uint8_t want;
    };
    for (const Case c : {Case{42, 42}, Case{-3, 0}, Case{999, 255}}) {
        GlobalBlock dib = make_dib(4, 3);
        fill_random(dib.bytes(), 43);
        host::reset_tally();
        EXPECT_EQ(convolve_dib(dib.bytes(), 7, zeros, 3, 3, divisor_bias(-5, c.bias), 0), 1);
        EXPECT_EQ(host::tally().allocations, 2u);  // padded copy and tap list, no taps
        host::reset_tally();
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x)
                for (int b = 0; b < 3; ++b) EXPECT_EQ(picture_byte(dib.bytes(), x, y, b), c.want);
    }
}

TEST(ConvolveDib, KernelRowZeroWeighsTheStoredFirstRow) {
    // A 1x3 kernel picking its first row takes the pixel one stored row lower
    // (nearer the bottom of the picture); the bottom row repeats itself.
    GlobalBlock dib = make_dib(2, 4);
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t x = 0; x < 2; ++x)
            for (int b = 0; b < 3; ++b) stored_byte(dib.bytes(), x, row, b) = static_cast<uint8_t>(10 * row + x);
    const int16_t kernel[] = {1, 0, 0};
    EXPECT_EQ(convolve_dib(dib.bytes(), 7, kernel, 1, 3, divisor_bias(1, 0), 0), 1);
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t x = 0; x < 2; ++x)
            EXPECT_EQ(stored_byte(dib.bytes(), x, row, 0), 10 * (row == 0 ? 0 : row - 1) + x);

    // Kernel column 0 weighs the leftmost column.
    GlobalBlock wide = make_dib(4, 1);
    for (int32_t x = 0; x < 4; ++x) stored_byte(wide.bytes(), x, 0, 1) = static_cast<uint8_t>(x + 1);
    const int16_t left[] = {1, 0, 0};
    EXPECT_EQ(convolve_dib(wide.bytes(), kChannelGreen, left, 3, 1, divisor_bias(1, 0), 0), 1);
    const uint8_t want[] = {1, 1, 2, 3};
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(stored_byte(wide.bytes(), x, 0, 1), want[x]);
}

// Even sizes: border KW/2 - 1 on each side and one unfilled padded column (row)
// at the right (top) that reads 0.
TEST(ConvolveDib, EvenKernelsReadTheUnfilledPaddingAsZero) {
    struct Case {
        const char* what;
        int16_t kw, kh;
        std::vector<int16_t> kernel;
        // expected value at (x, stored row) of a picture whose byte is 10 row + x + 1
        int (*want)(int x, int row);
    };
    // clang-format off
    const Case cases[] = {
        {"2x1 next column", 2, 1, {0, 1}, [](int x, int row) { return x == 4 ? 0 : 10 * row + x + 2; }},
        {"2x1 own column", 2, 1, {1, 0}, [](int x, int row) { return 10 * row + x + 1; }},
        {"1x2 next row", 1, 2, {0, 1}, [](int x, int row) { return row == 2 ? 0 : 10 * (row + 1) + x + 1; }},
        {"4x1 two columns on", 4, 1, {0, 0, 0, 1},
         [](int x, int row) { return x == 4 ? 0 : 10 * row + std::min(x + 2, 4) + 1; }},
        {"4x1 one column back", 4, 1, {1, 0, 0, 0}, [](int x, int row) { return 10 * row + std::max(x - 1, 0) + 1; }},
        {"1x4 two rows on", 1, 4, {0, 0, 0, 1},
         [](int x, int row) { return row == 2 ? 0 : 10 * std::min(row + 2, 2) + x + 1; }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlobalBlock dib = make_dib(5, 3);
        for (int32_t row = 0; row < 3; ++row)
            for (int32_t x = 0; x < 5; ++x)
                for (int b = 0; b < 3; ++b)
                    stored_byte(dib.bytes(), x, row, b) = static_cast<uint8_t>(10 * row + x + 1);
        EXPECT_EQ(convolve_dib(dib.bytes(), 7, c.kernel, c.kw, c.kh, divisor_bias(1, 0), 0), 1);
        for (int32_t row = 0; row < 3; ++row)
            for (int32_t x = 0; x < 5; ++x)
                EXPECT_EQ(stored_byte(dib.bytes(), x, row, 2), c.want(x, row)) << x << "," << row;
    }
}

TEST(ConvolveDib, RowPaddingIsNeitherReadNorWritten) {
    GlobalBlock dib = make_dib(5, 3);  // stride 16: one padding byte per row
    fill_random(dib.bytes(), 53);
    for (int32_t row = 0; row < 3; ++row) dib.bytes()[40 + row * 16 + 15] = 0xAB;
    GlobalBlock twin = make_dib(5, 3);
    fill_random(twin.bytes(), 53);
    EXPECT_EQ(sharpen_dib(dib.bytes(), 2), 1);
    EXPECT_EQ(sharpen_dib(twin.bytes(), 2), 1);
    for (int32_t row = 0; row < 3; ++row) {
        EXPECT_EQ(dib.bytes()[40 + row * 16 + 15], 0xAB);
        for (int32_t i = 0; i < 15; ++i) EXPECT_EQ(dib.bytes()[40 + row * 16 + i], twin.bytes()[40 + row * 16 + i]);
    }
}

TEST(ConvolveDib, WideSumsDoNotWrap) {
    // 289 taps of 32767 over 255 sum past 2^31: the value still clamps to 255.
    std::vector<int16_t> kernel(17 * 17, 32767);
    GlobalBlock dib = make_dib(3, 3);
    fill_pixels(dib.bytes(), 255);
    EXPECT_EQ(convolve_dib(dib.bytes(), 7, kernel, 17, 17, divisor_bias(1, 0), 0), 1);
    EXPECT_EQ(grey(dib, 1, 1), 255);
    // 259 taps of -32768 over 255 lie below -2^31; divided by -1 the value is
    // large and positive, so it clamps to 255 (a wrapped sum would give 0).
    GlobalBlock dot = make_dib(1, 1);
    fill_pixels(dot.bytes(), 255);
    const std::vector<int16_t> heavy(259, -32768);
    EXPECT_EQ(convolve_dib(dot.bytes(), 7, heavy, 259, 1, divisor_bias(-1, 0), 0), 1);
    EXPECT_EQ(grey(dot, 0, 0), 255);
}

TEST(ConvolveDib, RefusedInputsChangeNothing) {
    const int16_t k3[] = {-1, -1, -1, -1, 12, -1, -1, -1, -1};
    struct Case {
        const char* what;
        int32_t width, height;
        uint16_t bits;
        int16_t kw, kh;
        int16_t divisor;
        size_t kernel_len;
        int32_t shrink;
    };
    const Case cases[] = {
        {"16 bits", 4, 4, 16, 3, 3, 4, 9, 0},
        {"divisor 0", 4, 4, 24, 3, 3, 0, 9, 0},
        {"zero width", 0, 4, 24, 3, 3, 4, 9, 0},
        {"negative height", 4, -4, 24, 3, 3, 4, 9, 0},
        {"zero kernel width", 4, 4, 24, 0, 3, 4, 9, 0},
        {"negative kernel height", 4, 4, 24, 3, -3, 4, 9, 0},
        {"kernel span short", 4, 4, 24, 3, 3, 4, 8, 0},
        {"picture span short", 4, 4, 24, 3, 3, 4, 9, 1},
        {"wrapped stride, rows past the span", 2730, 1, 24, 3, 3, 4, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlobalBlock dib(40 + 12 * 4 + 16);
        BitmapInfoHeader h;
        h.biWidth = c.width;
        h.biHeight = c.height;
        h.biBitCount = c.bits;
        write_dib_header(dib.bytes(), h);
        for (size_t i = 40; i < dib.size(); ++i) dib.bytes()[i] = static_cast<uint8_t>(i * 7);
        const auto before = snapshot(dib);
        const auto span = dib.bytes().first(40 + 12 * 4 - static_cast<size_t>(c.shrink));
        host::reset_tally();
        EXPECT_EQ(convolve_dib(span, 7, std::span(k3).first(c.kernel_len), c.kw, c.kh, divisor_bias(c.divisor, 0), 0),
                  0);
        EXPECT_EQ(host::tally().allocations, 0u);
        EXPECT_EQ(snapshot(dib), before);
    }
    host::reset_tally();
    EXPECT_EQ(sharpen_dib({}, 0), 0);
}

TEST(ConvolveDib, EachTemporaryBlockFailingLeavesThePictureUnchanged) {
    // Padded copy, tap list, then the nine tap blocks of the preset.
    GlobalBlock dib = make_dib(6, 5);
    fill_random(dib.bytes(), 65);
    const auto before = snapshot(dib);
    const int32_t live = host::tally().live_blocks;
    for (int64_t failing = 0; failing < 11; ++failing) {
        SCOPED_TRACE(failing);
        host::reset_tally();
        host::fail_allocation_at(failing);
        EXPECT_EQ(sharpen_dib(dib.bytes(), 2), 0);
        EXPECT_EQ(host::tally().allocations, static_cast<uint32_t>(failing + 1));
        EXPECT_EQ(host::tally().live_blocks, live);
        EXPECT_EQ(snapshot(dib), before);
    }
    host::reset_tally();
    host::fail_allocation_at(11);
    EXPECT_EQ(sharpen_dib(dib.bytes(), 2), 1);
    EXPECT_EQ(host::tally().allocations, 11u);
    EXPECT_EQ(host::tally().live_blocks, live);
    host::reset_tally();
}
