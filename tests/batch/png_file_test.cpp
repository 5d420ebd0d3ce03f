// The PNG of a picture records the resolution its BMP records (a pHYs chunk in
// pixels per metre, its check sum right, before the image data), and none when
// the BMP gives none; libpng still reads the pixels back unchanged.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "batch/png_file.h"
#include "test_support.h"

namespace {

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// The chunks' types in order, and the data of the pHYs chunk if there is one.
std::vector<std::string> chunks(const std::vector<uint8_t>& png, std::vector<uint8_t>& phys) {
    std::vector<std::string> types;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = be32(png, at);
        const std::string type(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8);
        types.push_back(type);
        EXPECT_EQ(be32(png, at + 8 + length), crc32(0, png.data() + at + 4, length + 4)) << type;
        if (type == "pHYs")
            phys.assign(png.begin() + static_cast<long>(at) + 8, png.begin() + static_cast<long>(at + 8 + length));
        at += 12 + length;
    }
    return types;
}

}  // namespace

TEST(PngFile, RecordsTheResolutionOfTheBmp) {
    for (const int resolution : {5905, 0}) {
        SCOPED_TRACE(resolution);
        zuvaimg::Picture picture;
        picture.width = 7;
        picture.height = 5;
        picture.rgb = testing_support::seeded_bytes(3 * 7 * 5, 9);
        picture.pixels_per_metre = resolution;
        const std::vector<uint8_t> png = batch::encode_png(picture);
        std::vector<uint8_t> phys;
        const std::vector<std::string> types = chunks(png, phys);
        ASSERT_GE(types.size(), 3u);
        EXPECT_EQ(types.front(), "IHDR");
        EXPECT_EQ(types.back(), "IEND");
        if (resolution == 0) {
            EXPECT_TRUE(phys.empty());
        } else {
            EXPECT_EQ(types[1], "pHYs");  // before the image data, as it must be
            EXPECT_EQ(phys, (std::vector<uint8_t>{0, 0, 0x17, 0x11, 0, 0, 0x17, 0x11, 1}));
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0);
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
        ASSERT_NE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr), 0);
        EXPECT_EQ(back, picture.rgb);
    }
}
