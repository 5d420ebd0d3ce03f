// The PNG of a picture records the resolution its BMP records (a pHYs chunk in
// pixels per metre, its check sum right, before the image data), and none when
// the BMP gives none; a time given becomes a tIME chunk in UTC; libpng still
// reads the pixels back unchanged, for pictures of every shape; and the files'
// bytes are pinned, so that no platform, compiler or build writes others.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"
#include "zuvaimg/zuvaimg.h"

namespace {

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// The chunks' types in order, and the data of the pHYs and tIME chunks if there are.
std::vector<std::string> chunks(const std::vector<uint8_t>& png, std::vector<uint8_t>& phys,
                                std::vector<uint8_t>& time) {
    std::vector<std::string> types;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = be32(png, at);
        const std::string type(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8);
        types.push_back(type);
        EXPECT_EQ(be32(png, at + 8 + length), crc32(0, png.data() + at + 4, length + 4)) << type;
        std::vector<uint8_t>* data = type == "pHYs" ? &phys : type == "tIME" ? &time : nullptr;
        if (data != nullptr) {
            data->assign(png.begin() + static_cast<long>(at) + 8, png.begin() + static_cast<long>(at + 8 + length));
        }
        at += 12 + length;
    }
    return types;
}

std::vector<uint8_t> decoded_rgb(const std::vector<uint8_t>& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, back.data(), 0, nullptr) == 0) return {};
    return back;
}

}  // namespace

TEST(EncodePng, DecodesToThePixelsForEveryShape) {
    // One pixel, odd widths (rows that are no multiple of any vector), a picture
    // taller than a deflate block, flat colour (long repeats) and noise (stored).
    struct Case {
        int width, height;
        bool flat;
    };
    for (const Case c : {Case{1, 1, false}, Case{1, 1, true}, Case{2, 1, false}, Case{641, 3, false},
                         Case{5, 333, false}, Case{13, 300, true}, Case{640, 480, false}, Case{1001, 77, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.flat ? " flat" : ""));
        zuvaimg::Picture picture;
        picture.width = c.width;
        picture.height = c.height;
        picture.rgb = testing_support::seeded_bytes(3 * static_cast<size_t>(c.width) * c.height, 21);
        if (c.flat) {
            for (size_t i = 0; i < picture.rgb.size(); ++i)
                picture.rgb[i] = static_cast<uint8_t>(i % 3 * 40 + i / 9000);
        }
        EXPECT_EQ(decoded_rgb(zuvaimg::encode_png(picture)), picture.rgb);
    }
}

TEST(EncodePng, WritesThePinnedBytesOfTheSamples) {
    struct Case {
        const char* frame;
        const char* digest;
    };
    for (const Case c : {Case{"photo_vga.raw", "6bf0d429cceeef0c"}, Case{"chart_vga.raw", "d473ddd19bd1bcb0"}}) {
        SCOPED_TRACE(c.frame);
        const std::vector<uint8_t> raw =
            testing_support::read_file(std::string(ZUVA_SOURCE_DIR) + "/samples/" + c.frame);
        const zuvaimg::Result developed = zuvaimg::develop_vga(raw, 640, 480);
        ASSERT_TRUE(developed);
        const std::vector<uint8_t> png = zuvaimg::encode_png(*developed, 951868798);
        EXPECT_EQ(decoded_rgb(png), developed->rgb);
        EXPECT_EQ(testing_support::fnv1a_hex(png), c.digest) << png.size() << " bytes";
    }
}

TEST(EncodePng, RecordsTheResolutionOfTheBmpAndTheTimeGiven) {
    struct Case {
        int resolution;
        std::optional<int64_t> modified;
        std::vector<std::string> types;
        std::vector<uint8_t> time;
    };
    const Case cases[] = {
        {5905, std::nullopt, {"IHDR", "pHYs", "IDAT", "IEND"}, {}},
        {0, std::nullopt, {"IHDR", "IDAT", "IEND"}, {}},
        // 2000-02-29 23:59:58 UTC, a leap day; and the epoch itself.
        {5905, 951868798, {"IHDR", "pHYs", "tIME", "IDAT", "IEND"}, {0x07, 0xD0, 2, 29, 23, 59, 58}},
        {0, 0, {"IHDR", "tIME", "IDAT", "IEND"}, {0x07, 0xB2, 1, 1, 0, 0, 0}},
        // Before the epoch, and a year past what the chunk holds (left out).
        {0, -1, {"IHDR", "tIME", "IDAT", "IEND"}, {0x07, 0xB1, 12, 31, 23, 59, 59}},
        {0, int64_t{1} << 42, {"IHDR", "IDAT", "IEND"}, {}},
    };
    for (const Case& c : cases) {
        const int resolution = c.resolution;
        SCOPED_TRACE(testing::Message() << resolution << " " << c.modified.value_or(-99));
        zuvaimg::Picture picture;
        picture.width = 7;
        picture.height = 5;
        picture.rgb = testing_support::seeded_bytes(3 * 7 * 5, 9);
        picture.pixels_per_metre = resolution;
        const std::vector<uint8_t> png = zuvaimg::encode_png(picture, c.modified);
        std::vector<uint8_t> phys, time;
        EXPECT_EQ(chunks(png, phys, time), c.types);  // pHYs before the image data, as it must be
        if (resolution != 0) {
            EXPECT_EQ(phys, (std::vector<uint8_t>{0, 0, 0x17, 0x11, 0, 0, 0x17, 0x11, 1}));
        }
        EXPECT_EQ(time, c.time);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0);
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
        ASSERT_NE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr), 0);
        EXPECT_EQ(back, picture.rgb);
    }
}
