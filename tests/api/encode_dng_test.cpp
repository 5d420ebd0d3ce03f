// The DNG master read back by libtiff: IFD 0 is a thumbnail of the developed
// picture, the first SubIFD holds the frame's codes untouched with the tags an
// editor needs, the second the developed picture itself; pinned here by value (libtiff's own tag table has changed
// between releases, so each tag is asked for by number and type as written).

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "vga/expand_raw.h"
#include "zuvaimg/zuvaimg.h"

using testing_support::read_file;
using testing_support::seeded_bytes;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Closes a libtiff handle.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

std::vector<uint8_t> strip_of(TIFF* tiff) {
    std::vector<uint8_t> bytes(static_cast<size_t>(TIFFStripSize(tiff)));
    EXPECT_EQ(TIFFReadEncodedStrip(tiff, 0, bytes.data(), static_cast<tmsize_t>(bytes.size())),
              static_cast<tmsize_t>(bytes.size()));
    return bytes;
}

template <typename T>
std::vector<T> array_tag(TIFF* tiff, uint32_t tag) {
    uint16_t count = 0;
    const T* values = nullptr;
    if (TIFFGetField(tiff, tag, &count, &values) != 1 || values == nullptr) return {};
    return {values, values + count};
}

bool contains(const std::vector<uint8_t>& file, const std::string& text) {
    return std::search(file.begin(), file.end(), text.begin(), text.end()) != file.end();
}

}  // namespace

TEST(EncodeDng, LibtiffReadsThePreviewAndTheRawCodesBack) {
    struct Case {
        const char* sample;
        int width, height;
        uint32_t thumbnail_width, thumbnail_height, factor;  // shrunk by a whole factor to 256 or less
        const char* digest;                                  // the first 16 bytes of the frame file's SHA-256
    };
    const Case cases[] = {
        {"chart_vga.raw", 640, 480, 213, 160, 3, "a871fb0baed6f817257cd6d080cfc6b8"},
        {"chart_vga_half.raw", 320, 240, 160, 120, 2, "51f894b2090a88230cf19961fc10ef06"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        const std::vector<uint8_t> frame = read_file(std::string(ZUVA_SOURCE_DIR) + "/samples/" + c.sample);
        const zuvaimg::Result developed = zuvaimg::develop_vga(frame, c.width, c.height);
        ASSERT_TRUE(developed);
        const std::vector<uint8_t> dng = zuvaimg::encode_dng(frame, c.width, c.height, *developed,
                                                             {c.sample, 1053166272});  // 2003-05-17 10:11:12 UTC
        ASSERT_TRUE(write_file(dir.file("m.dng"), dng));
        // "c": the strips as written, not cut into smaller ones.
        const Tiff tiff(TIFFOpen(dir.file("m.dng").c_str(), "rc"));
        ASSERT_TRUE(tiff);
        TIFF* t = tiff.get();

        uint32_t u32 = 0;
        uint16_t u16 = 0;
        EXPECT_EQ(TIFFGetField(t, TIFFTAG_SUBFILETYPE, &u32), 1);
        EXPECT_EQ(u32, 1u);  // a reduced image
        EXPECT_EQ(TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &u32), 1);
        EXPECT_EQ(u32, c.thumbnail_width);
        EXPECT_EQ(TIFFGetField(t, TIFFTAG_IMAGELENGTH, &u32), 1);
        EXPECT_EQ(u32, c.thumbnail_height);
        EXPECT_EQ(TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &u16), 1);
        EXPECT_EQ(u16, PHOTOMETRIC_RGB);
        EXPECT_EQ(TIFFGetField(t, TIFFTAG_ORIENTATION, &u16), 1);
        EXPECT_EQ(u16, ORIENTATION_TOPLEFT);
        const std::vector<uint8_t> thumbnail = strip_of(t);
        ASSERT_EQ(thumbnail.size(), size_t{3} * c.thumbnail_width * c.thumbnail_height);
        // Its last pixel's green: the rounded mean of its box of the picture.
        const uint32_t x0 = (c.thumbnail_width - 1) * c.factor, y0 = (c.thumbnail_height - 1) * c.factor;
        uint32_t sum = 0;
        for (uint32_t y = y0; y < y0 + c.factor; ++y) {
            for (uint32_t x = x0; x < x0 + c.factor; ++x) sum += developed->rgb[(size_t{y} * c.width + x) * 3 + 1];
        }
        const uint32_t area = c.factor * c.factor;
        EXPECT_EQ(thumbnail[thumbnail.size() - 2], (sum + area / 2) / area);

        const uint8_t* version = nullptr;
        ASSERT_EQ(TIFFGetField(t, TIFFTAG_DNGVERSION, &version), 1);
        EXPECT_EQ(std::vector<uint8_t>(version, version + 4), (std::vector<uint8_t>{1, 4, 0, 0}));
        const char* text = nullptr;
        ASSERT_EQ(TIFFGetField(t, TIFFTAG_UNIQUECAMERAMODEL, &text), 1);
        EXPECT_STREQ(text, "zuvaimg");
        ASSERT_EQ(TIFFGetField(t, TIFFTAG_MAKE, &text), 1);
        EXPECT_STREQ(text, "zuvaimg");
        ASSERT_EQ(TIFFGetField(t, TIFFTAG_SOFTWARE, &text), 1);
        EXPECT_EQ(std::string(text), std::string("zuvaimg ") + zuvaimg::version());
        EXPECT_EQ(TIFFGetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, &u16), 1);
        EXPECT_EQ(u16, 21);  // D65
        EXPECT_EQ(array_tag<float>(t, TIFFTAG_COLORMATRIX1).size(), 9u);
        // One calibration only: a second for the same illuminant would leave
        // the choice between them to each reader's habits.
        EXPECT_EQ(TIFFGetField(t, TIFFTAG_CALIBRATIONILLUMINANT2, &u16), 0);
        EXPECT_EQ(array_tag<float>(t, TIFFTAG_ASSHOTNEUTRAL).size(), 3u);
        const uint8_t* id = nullptr;
        ASSERT_EQ(TIFFGetField(t, TIFFTAG_RAWDATAUNIQUEID, &id), 1);
        std::string hex;
        for (int i = 0; i < 16; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", id[i]);
            hex += two;
        }
        EXPECT_EQ(hex, c.digest);
        EXPECT_TRUE(contains(dng, std::string(c.sample) + '\0'));  // OriginalRawFileName
        EXPECT_TRUE(contains(dng, "2003:05:17 10:11:12"));         // DateTimeOriginal, UTC

        uint16_t count = 0;
        const uint64_t* sub_ifds = nullptr;
        ASSERT_EQ(TIFFGetField(t, TIFFTAG_SUBIFD, &count, &sub_ifds), 1);
        ASSERT_EQ(count, 2);
        const std::vector<uint64_t> subs(sub_ifds, sub_ifds + count);
        ASSERT_EQ(TIFFSetSubDirectory(t, subs[0]), 1);
        EXPECT_EQ(TIFFGetField(t, TIFFTAG_SUBFILETYPE, &u32), 1);
        EXPECT_EQ(u32, 0u);
        EXPECT_EQ(TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &u16), 1);
        EXPECT_EQ(u16, PHOTOMETRIC_CFA);
        EXPECT_EQ(TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &u16), 1);
        EXPECT_EQ(u16, 8);
        const std::vector<uint8_t> codes = strip_of(t);
        EXPECT_EQ(codes.size(), frame.size());
        EXPECT_TRUE(codes == frame);  // the codes as the camera stored them
        EXPECT_EQ(array_tag<uint8_t>(t, TIFFTAG_CFAPATTERN), (std::vector<uint8_t>{0, 1, 1, 2}));  // RGGB
        std::vector<uint16_t> expanded(256);
        for (size_t i = 0; i < 256; ++i) expanded[i] = static_cast<uint16_t>(vga_expand_table[i] * 64);
        EXPECT_EQ(array_tag<uint16_t>(t, TIFFTAG_LINEARIZATIONTABLE), expanded);
        const std::vector<uint32_t> white = array_tag<uint32_t>(t, TIFFTAG_WHITELEVEL);
        EXPECT_EQ(white, (std::vector<uint32_t>{55680}));
        const std::vector<float> black = array_tag<float>(t, TIFFTAG_BLACKLEVEL);
        EXPECT_EQ(black, (std::vector<float>{0}));

        ASSERT_EQ(TIFFSetSubDirectory(t, subs[1]), 1);
        EXPECT_EQ(TIFFGetField(t, TIFFTAG_SUBFILETYPE, &u32), 1);
        EXPECT_EQ(u32, 1u);
        EXPECT_EQ(TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &u16), 1);
        EXPECT_EQ(u16, PHOTOMETRIC_RGB);
        const std::vector<uint8_t> preview = strip_of(t);
        EXPECT_EQ(preview.size(), developed->rgb.size());
        EXPECT_TRUE(preview == developed->rgb);  // the picture zuvaimg develops, whole
    }
}

// AsShotNeutral is the grey-world balance the pipeline applies: for a frame of
// one code per site class, the reduced sums are exact (see the white balance).
TEST(EncodeDng, AsShotNeutralIsTheFramesGreyWorldBalance) {
    std::vector<uint8_t> frame(640 * 480);
    for (size_t y = 0; y < 480; ++y) {
        for (size_t x = 0; x < 640; ++x) {
            // Red 128 (8704), greens 255 (55680), blue 200 (20352): upper bytes 34, 217, 79.
            frame[y * 640 + x] = (y % 2 == 0) == (x % 2 == 0) ? (y % 2 == 0 ? 128 : 200) : 255;
        }
    }
    const zuvaimg::Result developed = zuvaimg::develop_vga(frame, 640, 480);
    ASSERT_TRUE(developed);
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("n.dng"), zuvaimg::encode_dng(frame, 640, 480, *developed)));
    const Tiff tiff(TIFFOpen(dir.file("n.dng").c_str(), "r"));
    ASSERT_TRUE(tiff);
    const std::vector<float> neutral = array_tag<float>(tiff.get(), TIFFTAG_ASSHOTNEUTRAL);
    ASSERT_EQ(neutral.size(), 3u);
    // Sums over 76800 sites each, shifted right by 8: 10200, 65100, 23700.
    EXPECT_FLOAT_EQ(neutral[0], 10200.0F / 65100.0F);
    EXPECT_FLOAT_EQ(neutral[1], 1.0F);
    EXPECT_FLOAT_EQ(neutral[2], 23700.0F / 65100.0F);
}

TEST(EncodeDng, GivesNothingForWhatIsNoVgaFrame) {
    const std::vector<uint8_t> frame = seeded_bytes(640 * 480, 3);
    const zuvaimg::Result developed = zuvaimg::develop_vga(frame, 640, 480);
    ASSERT_TRUE(developed);
    const std::span<const uint8_t> all(frame);
    struct Case {
        const char* what;
        std::span<const uint8_t> mosaic;
        int width, height;
    };
    const Case cases[] = {
        {"short mosaic", all.first(640 * 480 - 1), 640, 480},
        {"picture of other sides", all, 320, 240},
        {"odd width", all, 639, 480},
        {"no sides", all, 0, 0},
        {"side over 2728", all, 2730, 2},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(zuvaimg::encode_dng(c.mosaic, c.width, c.height, *developed).empty()) << c.what;
    }
    zuvaimg::Picture cut = *developed;
    cut.rgb.pop_back();
    EXPECT_TRUE(zuvaimg::encode_dng(frame, 640, 480, cut).empty()) << "preview short of its pixels";
}

// Without a name or a time the master carries neither, and no Exif IFD.
TEST(EncodeDng, LeavesOutWhatTheCallerDidNotGive) {
    const std::vector<uint8_t> frame = seeded_bytes(320 * 240, 4);
    const zuvaimg::Result developed = zuvaimg::develop_vga(frame, 320, 240);
    ASSERT_TRUE(developed);
    const std::vector<uint8_t> bare = zuvaimg::encode_dng(frame, 320, 240, *developed);
    const std::vector<uint8_t> dated = zuvaimg::encode_dng(frame, 320, 240, *developed, {"f.raw", 0});
    ASSERT_FALSE(bare.empty());
    EXPECT_FALSE(contains(bare, "f.raw"));
    EXPECT_FALSE(contains(bare, "1970:01:01"));
    EXPECT_TRUE(contains(dated, "1970:01:01 00:00:00"));
    EXPECT_EQ(zuvaimg::encode_dng(frame, 320, 240, *developed), bare);
}

// Frames of the edge sizes develop_vga takes lay out as well: libtiff finds the
// codes and the picture where the master says they are.
TEST(EncodeDng, EveryFrameSizeReadsBack) {
    struct Case {
        int width, height;
    };
    const Case cases[] = {{2, 2}, {2728, 2}, {2, 2728}, {62, 38}, {514, 2}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::vector<uint8_t> frame = seeded_bytes(static_cast<size_t>(c.width) * c.height, 8);
        const zuvaimg::Result developed = zuvaimg::develop_vga(frame, c.width, c.height);
        ASSERT_TRUE(developed);
        ASSERT_TRUE(write_file(dir.file("e.dng"), zuvaimg::encode_dng(frame, c.width, c.height, *developed, {"e", 7})));
        const Tiff tiff(TIFFOpen(dir.file("e.dng").c_str(), "rc"));
        ASSERT_TRUE(tiff);
        uint16_t count = 0;
        const uint64_t* sub_ifds = nullptr;
        ASSERT_EQ(TIFFGetField(tiff.get(), TIFFTAG_SUBIFD, &count, &sub_ifds), 1);
        ASSERT_EQ(count, 2);
        const std::vector<uint64_t> subs(sub_ifds, sub_ifds + count);
        ASSERT_EQ(TIFFSetSubDirectory(tiff.get(), subs[0]), 1);
        EXPECT_TRUE(strip_of(tiff.get()) == frame);
        ASSERT_EQ(TIFFSetSubDirectory(tiff.get(), subs[1]), 1);
        EXPECT_TRUE(strip_of(tiff.get()) == developed->rgb);
    }
}
