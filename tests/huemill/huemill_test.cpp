// The stand-in colour library: 3x3 clamped means with their rounding, the
// placement of rows and bytes in the DIB, and the grey-world balance.

#include "huemill/huemill.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr int kW = 512, kH = 246, kStride = 1536, kPictureBytes = 40 + kStride * kH;

std::vector<uint8_t> make_picture(int32_t width = kW, int32_t height = kH, uint16_t bits = 24) {
    std::vector<uint8_t> p(kPictureBytes, 0);
    auto le32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[static_cast<size_t>(at + i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    le32(0, 40);
    le32(4, static_cast<uint32_t>(width));
    le32(8, static_cast<uint32_t>(height));
    p[12] = 1;
    p[14] = static_cast<uint8_t>(bits);
    p[15] = static_cast<uint8_t>(bits >> 8);
    le32(20, kStride * kH);
    return p;
}

struct Bgr {
    int b, g, r;
};

// Pixel (y, x) in picture coordinates: stored row 245 - y.
Bgr pixel(const std::vector<uint8_t>& p, int y, int x) {
    const size_t at = 40 + static_cast<size_t>((kH - 1 - y) * kStride + x * 3);
    return {p[at], p[at + 1], p[at + 2]};
}
uint8_t* pixel_ptr(std::vector<uint8_t>& p, int y, int x) {
    return &p[40 + static_cast<size_t>((kH - 1 - y) * kStride + x * 3)];
}

std::vector<uint8_t> raw_frame(uint8_t red, uint8_t green, uint8_t blue) {
    std::vector<uint8_t> raw(HUEM_RAW_FRAME_BYTES);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            raw[static_cast<size_t>(y * kW + x)] = (y % 2 == 0 && x % 2 == 0)   ? red
                                                   : (y % 2 == 1 && x % 2 == 1) ? blue
                                                                                : green;
    return raw;
}

void set_raw(std::vector<uint8_t>& raw, int y, int x, uint8_t v) { raw[static_cast<size_t>(y * kW + x)] = v; }

}  // namespace

TEST(ProcessColor, FrameSizeIsExported) { EXPECT_EQ(HUEM_RAW_FRAME_BYTES, 125952); }

TEST(ProcessColor, FlatMosaicGivesFlatPictureAndKeepsHeader) {
    const auto raw = raw_frame(200, 100, 50);
    auto picture = make_picture();
    const std::vector<uint8_t> header(picture.begin(), picture.begin() + 40);
    EXPECT_EQ(HUEM_PROCESSCOLOR(raw.data(), picture.data()), 1);
    EXPECT_EQ(std::vector<uint8_t>(picture.begin(), picture.begin() + 40), header);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const Bgr p = pixel(picture, y, x);
            ASSERT_EQ(p.b, 50) << y << "," << x;
            ASSERT_EQ(p.g, 100) << y << "," << x;
            ASSERT_EQ(p.r, 200) << y << "," << x;
        }
    }
}

// Hand-worked neighbourhoods: on an edge a clamped position counts once for each
// offset landing on it; means round half up.
TEST(ProcessColor, ClampedNeighbourhoodsAndRounding) {
    auto raw = raw_frame(0, 0, 0);
    // Top edge, red site (0, 4): greens (0,3) x2, (0,5) x2, (1,4) x1; blues (1,3), (1,5).
    set_raw(raw, 0, 4, 77);
    set_raw(raw, 1, 4, 10);  // green mean (10 + 2) / 5 = 2; counting each position once would give 3
    set_raw(raw, 1, 3, 1);
    set_raw(raw, 1, 5, 2);  // blue mean (3 + 1) / 2 = 2
    // Top-left corner, red site (0, 0): greens (0,1) x2, (1,0) x2; blue (1,1) x1.
    set_raw(raw, 0, 0, 9);
    set_raw(raw, 0, 1, 5);
    set_raw(raw, 1, 0, 6);  // green (10 + 12 + 2) / 4 = 6
    set_raw(raw, 1, 1, 1);  // blue 1
    // Bottom-right corner, blue site (245, 511): red (244,510) x1; greens (244,511) x2, (245,510) x2.
    set_raw(raw, 245, 511, 33);
    set_raw(raw, 244, 510, 250);
    set_raw(raw, 244, 511, 3);
    set_raw(raw, 245, 510, 4);  // green (6 + 8 + 2) / 4 = 4
    // Interior green site on a red row (2, 7): reds (2,6), (2,8); blues (1,7), (3,7).
    set_raw(raw, 2, 7, 40);
    set_raw(raw, 2, 6, 100);
    set_raw(raw, 2, 8, 103);  // red (203 + 1) / 2 = 102
    set_raw(raw, 1, 7, 7);
    set_raw(raw, 3, 7, 8);  // blue (15 + 1) / 2 = 8
    // Interior red site (4, 10): four diagonal blues, four green neighbours.
    set_raw(raw, 4, 10, 1);
    for (auto [y, x] : std::array<std::pair<int, int>, 4>{{{3, 9}, {3, 11}, {5, 9}, {5, 11}}}) set_raw(raw, y, x, 1);
    set_raw(raw, 5, 11, 3);  // blue (6 + 2) / 4 = 2
    set_raw(raw, 4, 9, 1);   // green (1 + 2) / 4 = 0
    auto picture = make_picture();
    ASSERT_EQ(HUEM_PROCESSCOLOR(raw.data(), picture.data()), 1);

    struct Expect {
        int y, x;
        Bgr bgr;
    };
    const Expect cases[] = {
        {0, 4, {2, 2, 77}}, {0, 0, {1, 6, 9}}, {245, 511, {33, 4, 250}}, {2, 7, {8, 40, 102}}, {4, 10, {2, 0, 1}},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel " << c.y << "," << c.x);
        const Bgr p = pixel(picture, c.y, c.x);
        EXPECT_EQ(p.b, c.bgr.b);
        EXPECT_EQ(p.g, c.bgr.g);
        EXPECT_EQ(p.r, c.bgr.r);
    }
    // Picture row 0 is the last stored row: its first pixel is at 40 + 245 * 1536.
    EXPECT_EQ(picture[40 + 245 * kStride + 2], 9);
    EXPECT_EQ(picture[40 + 0 * kStride + 511 * 3], 33);
}

TEST(ProcessColor, RefusesPicturesOfOtherShapesAndNullPointers) {
    const auto raw = raw_frame(200, 100, 50);
    struct Shape {
        int32_t w, h;
        uint16_t bits;
    };
    for (const Shape s :
         {Shape{511, 246, 24}, Shape{512, 245, 24}, Shape{512, -246, 24}, Shape{512, 246, 32}, Shape{0, 0, 24}}) {
        auto picture = make_picture(s.w, s.h, s.bits);
        const auto before = picture;
        EXPECT_EQ(HUEM_PROCESSCOLOR(raw.data(), picture.data()), 0);
        EXPECT_EQ(picture, before);
    }
    auto picture = make_picture();
    EXPECT_EQ(HUEM_PROCESSCOLOR(nullptr, picture.data()), 0);
    EXPECT_EQ(HUEM_PROCESSCOLOR(raw.data(), nullptr), 0);
}

namespace {

void fill(std::vector<uint8_t>& picture, Bgr c) {
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = pixel_ptr(picture, y, x);
            p[0] = static_cast<uint8_t>(c.b);
            p[1] = static_cast<uint8_t>(c.g);
            p[2] = static_cast<uint8_t>(c.r);
        }
}

}  // namespace

TEST(WhiteBalance, ZeroValueLeavesPicture) {
    auto picture = make_picture();
    fill(picture, {10, 20, 30});
    const auto before = picture;
    EXPECT_EQ(HUEM_WHITEBALANCE(picture.data(), 0), 0);
    EXPECT_EQ(picture, before);
}

// N = 125952 pixels. Red: all 2 but one 3, so SR = 2N + 1; green all 2, SG = 2N.
// v -> (v SG + SR / 2) / SR: 2 -> 629760 / 251905 = 2 and 3 -> 881664 / 251905 = 3,
// where truncating without the half would give 1 and 2.
TEST(WhiteBalance, RoundsToNearest) {
    for (int16_t value : {int16_t{1}, int16_t{-1}, int16_t{32767}, int16_t{-32768}}) {
        SCOPED_TRACE(value);
        auto picture = make_picture();
        fill(picture, {2, 2, 2});
        pixel_ptr(picture, 100, 100)[2] = 3;
        pixel_ptr(picture, 7, 9)[0] = 3;
        EXPECT_EQ(HUEM_WHITEBALANCE(picture.data(), value), 1);
        EXPECT_EQ(pixel(picture, 100, 100).r, 3);
        EXPECT_EQ(pixel(picture, 7, 9).b, 3);
        EXPECT_EQ(pixel(picture, 0, 0).r, 2);
        EXPECT_EQ(pixel(picture, 0, 0).b, 2);
        EXPECT_EQ(pixel(picture, 0, 0).g, 2);
    }
}

// Red alternates 255 and 1 (SR = 128 N), green is 200 (SG = 200 N): 1 -> 2 and
// 255 -> 398, capped at 255; 255 x SG exceeds 32 bits (it would wrap to 132).
// Blue has sum 0 and stays as it is.
TEST(WhiteBalance, CapsAt255In64BitsAndSkipsEmptyChannel) {
    auto picture = make_picture();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = pixel_ptr(picture, y, x);
            p[0] = 0;
            p[1] = 200;
            p[2] = (x % 2 == 0) ? 255 : 1;
        }
    EXPECT_EQ(HUEM_WHITEBALANCE(picture.data(), 5), 1);
    EXPECT_EQ(pixel(picture, 3, 0).r, 255);
    EXPECT_EQ(pixel(picture, 3, 1).r, 2);
    EXPECT_EQ(pixel(picture, 3, 1).g, 200);
    EXPECT_EQ(pixel(picture, 3, 1).b, 0);
}

TEST(WhiteBalance, GreenlessPictureZeroesRedAndBlue) {
    // SG = 0: every scaled value rounds to (SR / 2) / SR = 0.
    auto picture = make_picture();
    fill(picture, {9, 0, 7});
    EXPECT_EQ(HUEM_WHITEBALANCE(picture.data(), 1), 1);
    EXPECT_EQ(pixel(picture, 5, 5).r, 0);
    EXPECT_EQ(pixel(picture, 5, 5).b, 0);
}

TEST(WhiteBalance, RefusesPicturesOfOtherShapes) {
    for (auto [w, h] : std::array<std::pair<int32_t, int32_t>, 3>{{{512, 247}, {1024, 246}, {-512, 246}}}) {
        auto picture = make_picture(w, h);
        fill(picture, {10, 20, 30});
        const auto before = picture;
        EXPECT_EQ(HUEM_WHITEBALANCE(picture.data(), 1), 0);
        EXPECT_EQ(picture, before);
    }
    EXPECT_EQ(HUEM_WHITEBALANCE(nullptr, 1), 0);
}
