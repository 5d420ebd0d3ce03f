// Y/Cb/Cr to DIB: the pixel cases, row order and padding, the row offset taken
// from the header, and headers that do not fit the block.

#include "vga/ycc_to_dib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "geometry/dib.h"

namespace {

// A DIB block for w x h with a filled header, its rows `extra` bytes longer
// than the header alone needs, every byte past the header set to `fill`.
std::vector<uint8_t> dib_block(int16_t w, int16_t h, uint8_t fill, BitmapInfoHeader header = {}, size_t extra = 0) {
    header.biWidth = w;
    header.biHeight = h;
    const size_t rows = size_t{dib_stride(w, 24)} * h;
    std::vector<uint8_t> block(kDibHeaderBytes + 4 * size_t{header.biClrUsed} + rows + extra, fill);
    write_dib_header(block, header);
    return block;
}

std::vector<uint16_t> uniform_ycc(size_t n, uint16_t y, uint16_t cb, uint16_t cr) {
    std::vector<uint16_t> ycc(3 * n);
    std::fill_n(ycc.begin(), n, y);
    std::fill_n(ycc.begin() + n, n, cb);
    std::fill_n(ycc.begin() + 2 * n, n, cr);
    return ycc;
}

TEST(YccToDib, PixelCases) {
    struct Case {
        uint16_t y, cb, cr;
        std::array<uint8_t, 3> bgr;
    };
    const Case cases[] = {
        {32768, 32768, 32768, {127, 128, 128}},  // the blue offset shows on mid-grey
        {65535, 32768, 32768, {255, 255, 255}},
        {0, 32768, 32768, {0, 0, 0}},
        {32768, 32768, 32868, {127, 127, 128}},  // 32760, 32697, 32908
        {32768, 32668, 32768, {127, 128, 128}},  // 32583, 32802: -34.414 cut to -34
        {60000, 65535, 65535, {255, 98, 255}},   // clamped at both ends
        {0, 0, 0, {0, 135, 0}},                  // green 0 + 11276 + 23400
        // Cr 500: 500 x 1.402 is 701 as a double product; red reaches 32768.
        {32067, 32768, 33268, {125, 123, 128}},
    };
    for (const Case& c : cases) {
        const auto ycc = uniform_ycc(4, c.y, c.cb, c.cr);
        auto lpbi = dib_block(2, 2, 0);
        vga_ycc_to_dib(ycc, 2, 2, lpbi);
        for (size_t row = 0; row < 2; ++row)
            for (size_t x = 0; x < 2; ++x)
                for (size_t k = 0; k < 3; ++k)
                    EXPECT_EQ(lpbi[40 + row * 8 + 3 * x + k], c.bgr[k])
                        << c.y << "/" << c.cb << "/" << c.cr << " byte " << k;
        EXPECT_EQ(lpbi[46], 0);  // padding
        EXPECT_EQ(lpbi[47], 0);
    }
}

TEST(YccToDib, RowsAreStoredBottomUpAndPaddingIsKept) {
    // 6x4: stride 20, two padding bytes per row, which keep the block's 0xAA.
    const int16_t w = 6, h = 4;
    const size_t n = 24;
    auto ycc = uniform_ycc(n, 0, 32768, 32768);
    for (size_t r = 0; r < 4; ++r)
        for (size_t x = 0; x < 6; ++x) ycc[r * 6 + x] = static_cast<uint16_t>(((r * 6 + x) << 8) + 8);
    auto lpbi = dib_block(w, h, 0xAA, {}, 3);
    vga_ycc_to_dib(ycc, w, h, lpbi);
    for (size_t r = 0; r < 4; ++r) {
        const size_t row = 40 + (3 - r) * 20;
        for (size_t x = 0; x < 6; ++x) {
            const auto expected = static_cast<uint8_t>(r * 6 + x);
            EXPECT_EQ(lpbi[row + 3 * x], expected) << r << "," << x;  // blue: +8 - 8
            EXPECT_EQ(lpbi[row + 3 * x + 1], expected) << r << "," << x;
            EXPECT_EQ(lpbi[row + 3 * x + 2], expected) << r << "," << x;
        }
        EXPECT_EQ(lpbi[row + 18], 0xAA);
        EXPECT_EQ(lpbi[row + 19], 0xAA);
    }
    EXPECT_TRUE(std::all_of(lpbi.end() - 3, lpbi.end(), [](uint8_t b) { return b == 0xAA; }));
}

TEST(YccToDib, TopRowEndsTheFullFrame) {
    const size_t n = 640 * 480;
    auto ycc = uniform_ycc(n, 0, 32768, 32768);
    std::fill_n(ycc.begin(), 640, uint16_t{65535});
    auto lpbi = dib_block(640, 480, 0);
    ASSERT_EQ(lpbi.size(), 921640u);
    vga_ycc_to_dib(ycc, 640, 480, lpbi);
    EXPECT_TRUE(std::all_of(lpbi.end() - 1920, lpbi.end(), [](uint8_t b) { return b == 255; }));
    EXPECT_TRUE(std::all_of(lpbi.begin() + 40, lpbi.end() - 1920, [](uint8_t b) { return b == 0; }));
}

TEST(YccToDib, RowsStartAfterTheColourTable) {
    BitmapInfoHeader header;
    header.biClrUsed = 2;
    const auto ycc = uniform_ycc(4, 65535, 32768, 32768);
    auto lpbi = dib_block(2, 2, 0, header);
    vga_ycc_to_dib(ycc, 2, 2, lpbi);
    EXPECT_TRUE(std::all_of(lpbi.begin() + 40, lpbi.begin() + 48, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(lpbi[48], 255);
    EXPECT_EQ(lpbi[48 + 8 + 5], 255);
}

TEST(YccToDib, InconsistentHeaderWritesNothing) {
    const auto ycc = uniform_ycc(16, 65535, 32768, 32768);
    struct Case {
        const char* what;
        BitmapInfoHeader header;
        int64_t size_change;  // bytes added to (or cut from) the block
    };
    auto with = [](auto change) {
        BitmapInfoHeader h;
        h.biWidth = 4;
        h.biHeight = 4;
        change(h);
        return h;
    };
    const Case cases[] = {
        {"block one byte short", with([](BitmapInfoHeader&) {}), -1},
        {"colour table past the block", with([](BitmapInfoHeader& h) { h.biClrUsed = 0x40000000; }), 0},
        {"header size past the block", with([](BitmapInfoHeader& h) { h.biSize = 0xFFFFFFFF; }), 0},
        {"row narrower than the pixels", with([](BitmapInfoHeader& h) { h.biWidth = 2; }), 0},
        {"fewer bits per pixel", with([](BitmapInfoHeader& h) { h.biBitCount = 8; }), 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> lpbi(static_cast<size_t>(40 + 4 * 12 + c.size_change), 0);
        write_dib_header(lpbi, c.header);
        const auto before = lpbi;
        vga_ycc_to_dib(ycc, 4, 4, lpbi);
        EXPECT_EQ(lpbi, before) << c.what;
    }
    // A block too small for a header at all, and a ycc span short of three planes.
    std::vector<uint8_t> tiny(39, 0);
    vga_ycc_to_dib(ycc, 4, 4, tiny);
    EXPECT_TRUE(std::all_of(tiny.begin(), tiny.end(), [](uint8_t b) { return b == 0; }));
    auto lpbi = dib_block(4, 4, 0);
    const auto before = lpbi;
    vga_ycc_to_dib(std::span(ycc).first(47), 4, 4, lpbi);
    EXPECT_EQ(lpbi, before);
}

}  // namespace
