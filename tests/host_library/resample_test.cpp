// Crop and resample: the library job's scales, the closed form of the stepping
// against the accumulator walk, clamped rectangles, padding and failure paths.

#include "host_library/geometry_blocks.h"

#include "geometry/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "geometry/dib.h"
#include "host/fault_seam.h"
#include "host/memory.h"
#include "tests/geometry/dib_fixture.h"

using namespace geometry_test;

namespace {

// Drives resample_dib with generated pictures and compares the output bytes with values worked out
// separately in the tests. Result holds what a call returned and releases it at scope exit, so a
// test can stop at a failed assertion without keeping the block. expected_byte recomputes a pixel
// directly from its output position, and expect_matches_closed_form compares a whole picture
// against it. The remaining tests pin hand-worked rows, header fields, padding, and the cases
// where the source itself comes back. Tests that count allocations reset the host tally just
// before the call they measure.
constexpr CropRect kLibraryRect{4, 8, 511, 239};

// The result, released on scope exit unless it is the source itself.
struct Result {
    std::span<uint8_t> dib;
    const uint8_t* source;
    ~Result() {
        // When the source comes back, its block still belongs to the caller's GlobalBlock, so
        // releasing it here would free it twice.
        if (dib.data() != source) global_release(dib.data());
    }
};

Result resample(GlobalBlock& src, const CropRect* rect, DibSize target, int16_t mode) {
    // The Result is built directly in the caller's variable. A copy would carry the same pointer,
    // and its destructor would release the block a second time.
    return {resample_dib(src.bytes(), rect, target, mode), src.data()};
}

// Expected output byte from the closed form: column left' + floor(j CW / TW),
// fraction ((j CW) mod TW) / TW, and likewise for rows.
uint8_t expected_byte(std::span<uint8_t> src, CropRect r, DibSize t, int16_t mode, int32_t i, int32_t j, int32_t b) {
    const int32_t w = width_of(src), h = height_of(src);
    const int32_t left = std::min(std::max<int32_t>(r.left, 0), w - 1);
    // Right is raised to the already clamped left before the picture limit applies, so an inverted
    // rectangle still has one column. With left 4 and right 1 in a picture 6 wide, both become 4
    // and cw is 1.
    const int32_t right = std::min(std::max<int32_t>(r.right, left), w - 1);
    const int32_t top = std::min(std::max<int32_t>(r.top, 0), h - 1);
    const int32_t bottom = std::min(std::max<int32_t>(r.bottom, top), h - 1);
    // Rectangle edges are inclusive, hence the + 1: kLibraryRect covers 511 - 4 + 1 = 508 columns
    // and 239 - 8 + 1 = 232 rows.
    const int32_t cw = right - left + 1, ch = bottom - top + 1;
    // Multiplying before dividing gives the floor of the exact position. For output row 3 of the
    // 508x365 job, 3 * 232 = 696, and 696 / 365 = 1, so the source row is 8 + 1 = 9, with 331 left
    // over for the fraction.
    const int32_t x = left + j * cw / t.width, y = top + i * ch / t.height;
    // Only mode 0 takes the nearest pixel; every other value, negative ones included, goes on to
    // blend.
    if (mode == 0) return picture_byte(src, x, y, b);
    const double fx = ((j * cw) % t.width) / static_cast<double>(t.width);
    const double fy = ((i * ch) % t.height) / static_cast<double>(t.height);
    // The neighbour is limited by the picture, not by the rectangle, so blending may read one row
    // or column beyond the crop. In the last picture row or column the pixel is its own neighbour
    // and the difference becomes 0.
    const int32_t x1 = x < w - 1 ? x + 1 : x, y1 = y < h - 1 ? y + 1 : y;
    const int32_t p00 = picture_byte(src, x, y, b), p01 = picture_byte(src, x1, y, b);
    const int32_t p10 = picture_byte(src, x, y1, b), p11 = picture_byte(src, x1, y1, b);
    // The cast drops the fraction toward zero, which matters for falling values: from 255 to 0 at
    // fx 0.5 the step is -127, giving 128. Each horizontal blend is truncated before the vertical
    // one uses it, so a single combined formula could differ by a level.
    const int32_t top_v = p00 + static_cast<int32_t>((p01 - p00) * fx);
    const int32_t bottom_v = p10 + static_cast<int32_t>((p11 - p10) * fx);
    return static_cast<uint8_t>(top_v + static_cast<int32_t>((bottom_v - top_v) * fy));
}

void expect_matches_closed_form(GlobalBlock& src, CropRect rect, DibSize t, int16_t mode) {
    Result out = resample(src, &rect, t, mode);
    // The bytes are only worth comparing when a new block was made. A failed ASSERT leaves this
    // helper, not the test that called it.
    ASSERT_NE(out.dib.data(), src.data());
    ASSERT_EQ(width_of(out.dib), t.width);
    ASSERT_EQ(height_of(out.dib), t.height);
    // Mismatches are counted and reported once, since a wrong 508x365 picture could otherwise
    // print up to 556260 failures.
    int32_t mismatches = 0;
    for (int32_t i = 0; i < t.height; ++i)
        for (int32_t j = 0; j < t.width; ++j)
            for (int32_t b = 0; b < 3; ++b)
                if (picture_byte(out.dib, j, i, b) != expected_byte(src.bytes(), rect, t, mode, i, j, b)) ++mismatches;
    EXPECT_EQ(mismatches, 0);
}

GlobalBlock library_picture() {
    GlobalBlock src = make_dib(512, 246);
    fill_random(src.bytes(), 246);
    return src;
}

}  // namespace

TEST(ResampleDib, WritesTheResultHeaderAndBlockSize) {
    GlobalBlock src = library_picture();
    // The source gets non-zero resolution and colour counts, so the zeros expected below show that
    // these fields are not copied from it.
    write_dib_header(src.bytes(), [&] {
        BitmapInfoHeader h = read_dib_header(src.bytes());
        h.biXPelsPerMeter = 99;
        h.biClrUsed = 7;
        return h;
    }());
    struct Case {
        DibSize target;
        uint32_t stride;
    };
    // 508 pixels take 1524 bytes, already a multiple of 4, while 254 take 762 and are padded to
    // 764. Both stride cases are thus covered.
    for (const Case c : {Case{{508, 365}, 1524}, Case{{254, 182}, 764}}) {
        Result out = resample(src, &kLibraryRect, c.target, 2);
        ASSERT_NE(out.dib.data(), src.data());
        EXPECT_EQ(out.dib.size(), 40 + c.stride * c.target.height);
        EXPECT_EQ(GlobalSize(GlobalHandle(out.dib.data())), out.dib.size());
        const BitmapInfoHeader h = read_dib_header(out.dib);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, c.target.width);
        EXPECT_EQ(h.biHeight, c.target.height);
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, 24);
        EXPECT_EQ(h.biCompression, 0u);
        EXPECT_EQ(h.biSizeImage, c.stride * c.target.height);
        EXPECT_EQ(h.biXPelsPerMeter, 0);
        EXPECT_EQ(h.biYPelsPerMeter, 0);
        EXPECT_EQ(h.biClrUsed, 0u);
        EXPECT_EQ(h.biClrImportant, 0u);
    }
}

// 508x232 to 508x365: output rows 0..7 read source rows 8, 8, 9, 9, 10, 11, 11, 12
// with fractions 0, 232, 99, 331, 198, 65, 297, 164 (of 365), every column with fx = 0.
TEST(ResampleDib, LibraryJobVerticalStepsAndFractions) {
    GlobalBlock src = make_dib(512, 246);
    // Even picture rows 0, odd rows 255: each output byte shows its row and fraction.
    for (int32_t y = 0; y < 246; ++y)
        for (int32_t x = 0; x < 512; ++x)
            for (int32_t b = 0; b < 3; ++b) picture_byte(src.bytes(), x, y, b) = (y % 2) ? 255 : 0;
    Result out = resample(src, &kLibraryRect, {508, 365}, 2);
    ASSERT_NE(out.dib.data(), src.data());
    const int32_t rows[] = {8, 8, 9, 9, 10, 11, 11, 12};
    const int32_t fractions[] = {0, 232, 99, 331, 198, 65, 297, 164};
    for (int32_t i = 0; i < 8; ++i) {
        // Neighbouring rows have opposite values, so q is always 255 - p. Output row 1 rises from
        // 0 by 255 * 232 / 365, giving 162; output row 2 falls from 255 by 69, giving 186.
        const int32_t p = (rows[i] % 2) ? 255 : 0, q = 255 - p;
        const auto want = static_cast<uint8_t>(p + static_cast<int32_t>((q - p) * (fractions[i] / 365.0)));
        for (int32_t j : {0, 1, 300, 507})
            EXPECT_EQ(picture_byte(out.dib, j, i, 1), want) << "row " << i << " col " << j;
    }
    // The last row comes from row 239 with fy = 133/365 and blends in row 240,
    // which lies below the rectangle.
    EXPECT_EQ(picture_byte(out.dib, 0, 364, 0), static_cast<uint8_t>(255 + static_cast<int32_t>(-255 * (133 / 365.0))));
}

TEST(ResampleDib, LibraryJobColumnsAreSourceColumnsFromFour) {
    GlobalBlock src = library_picture();
    for (DibSize t : {DibSize{508, 365}, DibSize{254, 182}}) {
        Result out = resample(src, &kLibraryRect, t, 0);
        // The step is a whole number, 1 or 2, for both widths, so the columns need no rounding.
        // Output row 0 reads source row 8, the top of the rectangle.
        const int32_t step = 508 / t.width;
        for (int32_t j = 0; j < t.width; ++j)
            ASSERT_EQ(picture_byte(out.dib, j, 0, 2), picture_byte(src.bytes(), 4 + step * j, 8, 2)) << j;
        // Last column of the full-width scale is picture column 511.
        if (t.width == 508) {
            EXPECT_EQ(picture_byte(out.dib, 507, 0, 0), picture_byte(src.bytes(), 511, 8, 0));
        }
    }
}

TEST(ResampleDib, MatchesTheClosedFormOfTheStepping) {
    GlobalBlock src = library_picture();
    expect_matches_closed_form(src, kLibraryRect, {508, 365}, 2);
    expect_matches_closed_form(src, kLibraryRect, {254, 182}, 2);
    // Both library scales step by whole columns, so fx is 0 throughout. This small picture brings
    // in targets where the horizontal fraction matters too.
    GlobalBlock small = make_dib(13, 9);
    fill_random(small.bytes(), 13);
    struct Case {
        CropRect rect;
        DibSize target;
    };
    const Case cases[] = {
        {{0, 0, 12, 8}, {29, 31}},    // enlarge, both fractions non-zero
        {{2, 1, 10, 7}, {4, 3}},      // shrink
        {{3, 2, 3, 2}, {5, 4}},       // one pixel spread out
        {{11, 7, 12, 8}, {7, 6}},     // right and bottom picture edges as neighbours
        {{0, 0, 12, 8}, {1, 1}},      // everything to one pixel
        {{-9, -9, 99, 99}, {17, 5}},  // clamped to the picture
    };
    for (const Case& c : cases) {
        // 1 and -3 must blend just as mode 2 does.
        for (int16_t mode : {0, 1, -3}) {
            SCOPED_TRACE(testing::Message() << c.target.width << "x" << c.target.height << " mode " << mode);
            expect_matches_closed_form(small, c.rect, c.target, mode);
        }
    }
}

TEST(ResampleDib, SameSizeIsAnExactCopyInBothModes) {
    GlobalBlock src = make_dib(10, 7);
    fill_random(src.bytes(), 7);
    const CropRect rect{2, 1, 8, 5};
    for (int16_t mode : {0, 2}) {
        // The rectangle spans 7x5 pixels, equal to the target, so each position divides without
        // remainder and blending adds nothing.
        Result out = resample(src, &rect, {7, 5}, mode);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 7; ++x)
                for (int32_t b = 0; b < 3; ++b)
                    ASSERT_EQ(picture_byte(out.dib, x, y, b), picture_byte(src.bytes(), 2 + x, 1 + y, b));
    }
    // No rectangle: the whole picture.
    Result whole = resample(src, nullptr, {10, 7}, 2);
    // Starting after the 40-byte header, the comparison also takes in the two padding bytes of
    // each 32-byte row.
    EXPECT_TRUE(std::equal(whole.dib.begin() + 40, whole.dib.end(), src.bytes().begin() + 40));
}

TEST(ResampleDib, NearestDoublingRepeatsEachColumnTwice) {
    GlobalBlock src = make_dib(5, 1);
    for (int32_t x = 0; x < 5; ++x) picture_byte(src.bytes(), x, 0, 0) = static_cast<uint8_t>(10 * x + 1);
    Result out = resample(src, nullptr, {10, 1}, 0);
    // Source column is j * 5 / 10, that is j / 2, so the values run 1, 1, 11, 11, up to 41, 41.
    for (int32_t j = 0; j < 10; ++j) EXPECT_EQ(picture_byte(out.dib, j, 0, 0), 10 * (j / 2) + 1);
}

TEST(ResampleDib, InvertedRectangleNarrowsToOneColumnAndRow) {
    GlobalBlock src = make_dib(6, 5);
    fill_random(src.bytes(), 65);
    const CropRect rect{4, 3, 1, 0};  // right left of left, bottom above top
    // The narrowed rectangle is the single pixel (4, 3), so all six output pixels must repeat it.
    Result out = resample(src, &rect, {3, 2}, 0);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(picture_byte(out.dib, x, y, 1), picture_byte(src.bytes(), 4, 3, 1));
}

TEST(ResampleDib, OnePixelPicturesScaleWithoutReadingOutside) {
    GlobalBlock dot = make_dib(1, 1);
    fill_random(dot.bytes(), 1);
    // With one pixel both neighbours fold back onto it, so the blend differences are 0 whatever
    // the fractions are.
    Result big = resample(dot, nullptr, {9, 4}, 2);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 9; ++x)
            for (int32_t b = 0; b < 3; ++b)
                EXPECT_EQ(picture_byte(big.dib, x, y, b), picture_byte(dot.bytes(), 0, 0, b));
    GlobalBlock column = make_dib(1, 6);
    fill_random(column.bytes(), 16);
    // One column spread over three gives fx of 1/3 and 2/3 with no right neighbour, while the
    // rows, 6 to 11, do blend.
    expect_matches_closed_form(column, {0, 0, 0, 5}, {3, 11}, 2);
}

TEST(ResampleDib, RowPaddingStaysZero) {
    GlobalBlock src = library_picture();
    Result out = resample(src, &kLibraryRect, {254, 182}, 2);
    for (int32_t row = 0; row < 182; ++row) {
        // A row holds 254 * 3 = 762 picture bytes, so offsets 762 and 763 are its padding.
        EXPECT_EQ(out.dib[40 + row * 764 + 762], 0);
        EXPECT_EQ(out.dib[40 + row * 764 + 763], 0);
    }
}

// 232 -> 182: output row 23 reads source row 29 with t = 58; with a difference
// of 91 the fraction formed first gives trunc(91 * (58 / 182.0)) = 28, not 29.
TEST(ResampleDib, FractionIsFormedBeforeTheProduct) {
    GlobalBlock src = make_dib(1, 232);
    picture_byte(src.bytes(), 0, 29, 0) = 0;
    picture_byte(src.bytes(), 0, 30, 0) = 91;
    // 91 * 58 / 182 is exactly 29, but 58 / 182.0 is rounded in binary and lands just below the
    // true quotient, so truncation gives 28. Reordering the arithmetic would change this byte.
    Result out = resample(src, nullptr, {1, 182}, 2);
    EXPECT_EQ(picture_byte(out.dib, 0, 23, 0), 28);
}

TEST(ResampleDib, ZeroSizeImageIsFilledEvenWhenTheBlockFails) {
    GlobalBlock src = make_dib(254, 3, 0);
    fill_random(src.bytes(), 3);
    const std::vector<uint8_t> before(src.bytes().begin(), src.bytes().end());
    host::reset_tally();
    // Index 0 refuses the first block requested after the reset, which leaves the source as the
    // only thing to return.
    host::fail_allocation_at(0);
    Result out = resample(src, nullptr, {100, 100}, 2);
    host::reset_tally();
    EXPECT_EQ(out.dib.data(), src.data());
    EXPECT_EQ(out.dib.size(), src.size());
    EXPECT_EQ(read_dib_header(src.bytes()).biSizeImage, 764u * 3);
    std::vector<uint8_t> after(src.bytes().begin(), src.bytes().end());
    // Offset 20 is biSizeImage. Once it is put back to 0 in the copy, any other changed byte shows
    // as a difference.
    store_le32(after.data() + 20, 0);
    EXPECT_EQ(after, before);
}

TEST(ResampleDib, NullSourceGivesNull) {
    host::reset_tally();
    EXPECT_EQ(resample_dib({}, nullptr, {4, 4}, 0).data(), nullptr);
    EXPECT_EQ(host::tally().allocations, 0u);
}

// Sources the stepping cannot address come back unchanged, nothing allocated.
TEST(ResampleDib, UnusableSourcesComeBackUnchanged) {
    struct Case {
        const char* what;
        // Height 0xFFFF0004 has low 16 bits equal to 4, so reading only those would accept it.
        // Width 2730 is the first for which width * 24 + 31 passes 65535.
        int32_t width, height;
        uint16_t bits;
        DibSize target;
        int32_t shrink = 0;  // bytes cut off the span
    };
    const Case cases[] = {
        {"16 bits per pixel", 4, 4, 16, {2, 2}},
        {"zero width", 0, 4, 24, {2, 2}},
        {"negative height", 4, -4, 24, {2, 2}},
        {"zero height", 4, 0, 24, {2, 2}},
        {"height negative in 32 bits only", 4, static_cast<int32_t>(0xFFFF0004u), 24, {2, 2}},
        {"width beyond the 16-bit stride", 2730, 1, 24, {2, 2}},
        {"target width beyond the 16-bit stride", 4, 4, 24, {2730, 2}},
        {"zero target width", 4, 4, 24, {0, 2}},
        {"negative target height", 4, 4, 24, {2, -1}},
        {"span short of the rows", 4, 4, 24, {2, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlobalBlock src(40 + 16 * 4 * 8);
        BitmapInfoHeader h;
        h.biWidth = c.width;
        h.biHeight = c.height;
        h.biBitCount = c.bits;
        write_dib_header(src.bytes(), h);  // biSizeImage 0: a fill would show
        const std::vector<uint8_t> before(src.bytes().begin(), src.bytes().end());
        // A 4x4 picture needs 40 + 12 * 4 = 88 bytes; the shortened span has 87, so only its last
        // byte is lacking.
        const auto span = c.shrink ? src.bytes().first(40 + 12 * 4 - c.shrink) : src.bytes();
        // The reset follows the making of the source block, so the count below belongs to the call
        // alone.
        host::reset_tally();
        const auto out = resample_dib(span, nullptr, c.target, 2);
        EXPECT_EQ(host::tally().allocations, 0u);
        EXPECT_EQ(out.data(), span.data());
        EXPECT_EQ(out.size(), span.size());
        // The whole block is compared, including bytes beyond a shortened span.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), src.bytes().begin()));
    }
    host::reset_tally();
    // A span too short for a header is returned as it is.
    GlobalBlock tiny(20);
    EXPECT_EQ(resample_dib(tiny.bytes(), nullptr, {2, 2}, 0).data(), tiny.data());
}

TEST(ResampleDib, ReleasesNothingOfTheSourceAndLeavesOneNewBlock) {
    GlobalBlock src = make_dib(8, 8);
    // Taken after the source exists, so the difference of one below is the result block, with no
    // working block left over.
    const int32_t live = host::tally().live_blocks;
    {
        // The inner scope makes Result release its block before the final count.
        Result out = resample(src, nullptr, {3, 3}, 2);
        EXPECT_EQ(host::tally().live_blocks, live + 1);
    }
    EXPECT_EQ(host::tally().live_blocks, live);
}
