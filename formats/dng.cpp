// IFD 0 holds a thumbnail of the developed picture and the tags that describe
// the camera; its first SubIFD holds the raw codes untouched, with the
// expansion table x 64 as the LinearizationTable, so an editor sees the same
// linear values the pipeline works on; the second the developed picture
// itself (uncompressed RGB). The full-size picture is not IFD 0: readers that
// take the largest image for the raw one would take it instead of the codes
// when both are the same size. An Exif IFD carries the frame's date, if given.

#include "formats/dng.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "formats/civil_time.h"
#include "formats/sha256.h"
#include "formats/tiff_writer.h"
#include "vga/expand_raw.h"
#include "vga/fix_defects.h"
#include "vga/pipeline.h"

namespace formats {
namespace {

namespace tag {
// Tag numbers are fixed by the TIFF, Exif and DNG standards, those from 50706 up being DNG's own;
// readers find a field by its number alone, so a changed value makes the field unknown or gives it
// another meaning.
constexpr uint16_t kNewSubFileType = 254, kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258;
constexpr uint16_t kCompression = 259, kPhotometric = 262, kMake = 271, kModel = 272, kStripOffsets = 273;
constexpr uint16_t kOrientation = 274, kSamplesPerPixel = 277, kRowsPerStrip = 278, kStripByteCounts = 279;
constexpr uint16_t kXResolution = 282, kYResolution = 283, kPlanarConfiguration = 284, kResolutionUnit = 296;
constexpr uint16_t kSoftware = 305, kSubIfds = 330, kCfaRepeatPatternDim = 33421, kCfaPattern = 33422;
constexpr uint16_t kExifIfd = 34665, kExifVersion = 36864, kDateTimeOriginal = 36867;
constexpr uint16_t kOffsetTimeOriginal = 36881, kDngVersion = 50706, kDngBackwardVersion = 50707;
constexpr uint16_t kUniqueCameraModel = 50708, kCfaPlaneColor = 50710, kCfaLayout = 50711;
constexpr uint16_t kLinearizationTable = 50712, kBlackLevel = 50714, kWhiteLevel = 50717;
constexpr uint16_t kDefaultCropOrigin = 50719, kDefaultCropSize = 50720, kColorMatrix1 = 50721;
constexpr uint16_t kAsShotNeutral = 50728, kCalibrationIlluminant1 = 50778, kRawDataUniqueId = 50781;
constexpr uint16_t kOriginalRawFileName = 50827, kPreviewColorSpace = 50970;
}  // namespace tag

constexpr uint16_t kPhotometricRgb = 2, kPhotometricCfa = 32803;
constexpr uint16_t kIlluminantD65 = 21;
constexpr uint32_t kPreviewSrgb = 2;
constexpr uint32_t kWhiteLevel = 55680;  // 870 x 64, the top of the expansion table

// The four upper-byte sums of the pipeline's white balance, reduced as it reduces them.
std::array<uint64_t, 4> site_sums(std::span<const uint8_t> codes, size_t w, size_t h) {
    // One sum for each place in the 2 x 2 mosaic, indexed by row parity times 2 plus column
    // parity: 0 is red, 1 and 2 are the greens, 3 is blue.
    std::array<uint64_t, 4> sums{};
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            // The same scaling as the LinearizationTable in dng_file: the top table value 870
            // becomes 55680, whose upper byte is 217.
            const uint32_t sample = uint32_t{vga_expand_table[codes[y * w + x]]} << 6;
            sums[(y & 1) * 2 + (x & 1)] += sample >> 8;
        }
    }
    // A sum below 256 becomes 0 here, which dng_as_shot_neutral has to handle. For a 640 x 480
    // frame each place has 76800 samples, so the largest sum is 76800 x 217 = 16665600, reduced to
    // 65100, which fits the 32-bit rationals.
    for (uint64_t& s : sums) s >>= 8;
    return sums;
}

// The thumbnail: the picture shrunk by a whole factor to at most 256 pixels a
// side, each pixel the rounded mean of its box.
struct Thumbnail {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Needs 3 * w * h bytes in `rgb` and sides above zero, since the box area is a divisor.
Thumbnail thumbnail_of(std::span<const uint8_t> rgb, uint32_t w, uint32_t h) {
    // The longer side over 256, rounded up, sets one factor for both sides. For 640 x 480 it is
    // 895 / 256 = 3, giving 213 x 160; the one column left over at the right is dropped.
    const uint32_t k = std::max<uint32_t>(1, (std::max(w, h) + 255) / 256);
    Thumbnail t;
    t.width = std::max<uint32_t>(1, w / k);
    t.height = std::max<uint32_t>(1, h / k);
    // A side shorter than the factor still gives one pixel, and its box is cut to that side so no
    // read leaves the picture: 2 x 1024 has factor 4, but boxes 2 wide and 4 high.
    const uint32_t kw = std::min(k, w), kh = std::min(k, h);
    const uint32_t area = kw * kh;
    t.rgb.resize(size_t{3} * t.width * t.height);
    for (uint32_t y = 0; y < t.height; ++y) {
        for (uint32_t x = 0; x < t.width; ++x) {
            for (uint32_t c = 0; c < 3; ++c) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < kh; ++dy) {
                    const size_t row = size_t{y * k + dy} * w;
                    for (uint32_t dx = 0; dx < kw; ++dx) sum += rgb[(row + size_t{x * k + dx}) * 3 + c];
                }
                // Adding half the area first rounds to nearest: with a 3 x 3 box a sum of 13 gives
                // 17 / 9 = 1 and a sum of 14 gives 18 / 9 = 2.
                t.rgb[(size_t{y} * t.width + x) * 3 + c] = static_cast<uint8_t>((sum + area / 2) / area);
            }
        }
    }
    return t;
}

// The fields of an uncompressed 8-bit RGB image whose strip is parts[strip].
void add_rgb_fields(std::vector<TiffField>& fields, uint32_t kind, uint32_t w, uint32_t h, int strip) {
    // A kind of 1 marks a reduced or preview image and 0 the main one; both callers pass 1, so the
    // raw SubIFD alone claims to be the main image.
    fields.push_back(tiff_long(tag::kNewSubFileType, kind));
    fields.push_back(tiff_long(tag::kImageWidth, w));
    fields.push_back(tiff_long(tag::kImageLength, h));
    constexpr std::array<uint16_t, 3> kEightBits = {8, 8, 8};
    fields.push_back(tiff_shorts(tag::kBitsPerSample, kEightBits));
    fields.push_back(tiff_short(tag::kCompression, 1));
    fields.push_back(tiff_short(tag::kPhotometric, kPhotometricRgb));
    // The field names a part by its index, because the strip's place in the file is not known
    // until the parts are laid out.
    fields.push_back(tiff_offsets_of(tag::kStripOffsets, {strip}));
    fields.push_back(tiff_short(tag::kSamplesPerPixel, 3));
    // All rows are in one strip, so one offset and one byte count are enough; the count below must
    // equal the size of the part's data.
    fields.push_back(tiff_long(tag::kRowsPerStrip, h));
    fields.push_back(tiff_long(tag::kStripByteCounts, 3 * w * h));
    fields.push_back(tiff_short(tag::kPlanarConfiguration, 1));
}

// A matrix over 10000, as the SRATIONALs of a colour matrix tag.
std::array<int32_t, 18> srationals_of(const std::array<int32_t, 9>& m) {
    std::array<int32_t, 18> r{};
    // Entry i has its numerator at 2i and its denominator at 2i + 1, so an entry of 5000 is read
    // as 0.5.
    for (size_t i = 0; i < 9; ++i) r[2 * i] = m[i], r[2 * i + 1] = 10000;
    return r;
}

// The date in Exif's form, "YYYY:MM:DD HH:MM:SS". A year that does not fit four digits gives an
// empty text, on which dng_file leaves out the whole Exif IFD.
std::string date_text(int64_t seconds) {
    const CivilTime t = civil_time(seconds);
    if (t.year < 0 || t.year > 9999) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", static_cast<int>(t.year), t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

}  // namespace

std::array<uint32_t, 6> dng_as_shot_neutral(std::span<const uint8_t> mosaic, int width, int height) {
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    // The defects are mended in a copy: the balance must come from the same corrected codes the
    // pipeline measures, while the mosaic written to the file stays untouched.
    std::vector<uint8_t> corrected(mosaic.begin(), mosaic.begin() + static_cast<std::ptrdiff_t>(w * h));
    vga_fix_defects(corrected, static_cast<int16_t>(width), static_cast<int16_t>(height), kVgaDefectThreshold);
    const std::array<uint64_t, 4> sums = site_sums(corrected, w, h);
    // The mean of the two greens, rounded down. Sums of 100, 201, 200 and 150 give green 200, and
    // so the neutral 100/200, 1/1, 150/200.
    const uint64_t green = (sums[1] + sums[2]) / 2;
    // The pipeline scales red by green / red: a neutral grey has red / green of the green.
    auto ratio = [green](uint64_t channel) -> std::array<uint32_t, 2> {
        // A channel or a green that summed to zero gives the neutral ratio 1/1, which also keeps a
        // zero out of the denominator.
        if (channel == 0 || green == 0) return {1, 1};
        return {static_cast<uint32_t>(channel), static_cast<uint32_t>(green)};
    };
    const auto red = ratio(sums[0]);
    const auto blue = ratio(sums[3]);
    // Three numerator and denominator pairs in the order red, green, blue, the plane order of the
    // raw IFD; green is the reference and stays at 1/1.
    return {red[0], red[1], 1, 1, blue[0], blue[1]};
}

// Gives an empty vector, not a partial file, when the sides are out of range or odd or a buffer is
// too short.
std::vector<uint8_t> dng_file(const DngMaster& m) {
    // Even sides keep the 2 x 2 colour pattern whole at the right and bottom edges.
    if (m.width < kVgaMinSide || m.width > kVgaMaxSide || m.height < kVgaMinSide || m.height > kVgaMaxSide ||
        m.width % 2 != 0 || m.height % 2 != 0) {
        return {};
    }
    const auto w = static_cast<uint32_t>(m.width);
    const auto h = static_cast<uint32_t>(m.height);
    const size_t n = size_t{w} * h;
    // Longer buffers are accepted; the spans below cut them to the frame, so extra bytes reach
    // neither the strips nor the digest.
    if (m.mosaic.size() < n || m.preview_rgb.size() < 3 * n) return {};
    const std::span<const uint8_t> codes = m.mosaic.first(n);
    const std::span<const uint8_t> preview = m.preview_rgb.first(3 * n);

    // Parts: 0 IFD 0 (thumbnail), 1 raw SubIFD, 2 preview SubIFD, 3 to 5 their
    // strips, 6 Exif IFD.
    constexpr int kRawIfd = 1, kPreviewIfd = 2, kThumbnailStrip = 3, kRawStrip = 4, kPreviewStrip = 5, kExif = 6;
    // Six parts at first: the Exif IFD is appended at the end only when there is a date, which is
    // what makes its index 6.
    std::vector<TiffPart> parts(6);
    const Thumbnail thumbnail = thumbnail_of(preview, w, h);

    std::vector<TiffField>& main = parts[0].fields;
    add_rgb_fields(main, 1, thumbnail.width, thumbnail.height, kThumbnailStrip);
    main.push_back(tiff_ascii(tag::kMake, "zuvaimg"));
    main.push_back(tiff_ascii(tag::kModel, "zuvaimg VGA frame"));
    main.push_back(tiff_short(tag::kOrientation, 1));
    // The BMP's resolution in pixels per centimetre, or 72 per inch when it has none.
    const bool metric = m.pixels_per_metre > 0;
    // 2835 pixels per metre are written as 2835/100, or 28.35 per centimetre. The ResolutionUnit
    // below must follow the same choice: 3 is centimetres, 2 is inches.
    const std::array<uint32_t, 2> resolution = {metric ? static_cast<uint32_t>(m.pixels_per_metre) : 72,
                                                metric ? 100U : 1U};
    main.push_back(tiff_rationals(tag::kXResolution, resolution));
    main.push_back(tiff_rationals(tag::kYResolution, resolution));
    main.push_back(tiff_short(tag::kResolutionUnit, metric ? 3 : 2));
    if (!m.software.empty()) main.push_back(tiff_ascii(tag::kSoftware, m.software));
    main.push_back(tiff_offsets_of(tag::kSubIfds, {kRawIfd, kPreviewIfd}));
    constexpr std::array<uint8_t, 4> kVersion = {1, 4, 0, 0};
    constexpr std::array<uint8_t, 4> kBackwardVersion = {1, 1, 0, 0};
    main.push_back(tiff_bytes(tag::kDngVersion, TiffType::byte, kVersion));
    main.push_back(tiff_bytes(tag::kDngBackwardVersion, TiffType::byte, kBackwardVersion));
    main.push_back(tiff_ascii(tag::kUniqueCameraModel, "zuvaimg"));
    main.push_back(tiff_srationals(tag::kColorMatrix1, srationals_of(kDngColorMatrix)));
    const std::array<uint32_t, 6> neutral = dng_as_shot_neutral(codes, m.width, m.height);
    main.push_back(tiff_rationals(tag::kAsShotNeutral, neutral));
    main.push_back(tiff_short(tag::kCalibrationIlluminant1, kIlluminantD65));
    // The identifier depends on the raw codes alone, so a new preview, name or date leaves it as
    // it was. The tag holds 16 bytes, hence the first half of the digest.
    const std::array<uint8_t, 32> digest = sha256(codes);
    main.push_back(tiff_bytes(tag::kRawDataUniqueId, TiffType::byte, std::span(digest).first(16)));
    if (!m.original_name.empty()) main.push_back(tiff_ascii(tag::kOriginalRawFileName, m.original_name));
    main.push_back(tiff_long(tag::kPreviewColorSpace, kPreviewSrgb));
    const std::string date = m.modified ? date_text(*m.modified) : "";
    // Must have the same condition as the part appended near the end, or this field would point at
    // a part that does not exist.
    if (!date.empty()) main.push_back(tiff_offsets_of(tag::kExifIfd, {kExif}));

    std::vector<TiffField>& raw = parts[kRawIfd].fields;
    raw.push_back(tiff_long(tag::kNewSubFileType, 0));
    raw.push_back(tiff_long(tag::kImageWidth, w));
    raw.push_back(tiff_long(tag::kImageLength, h));
    raw.push_back(tiff_short(tag::kBitsPerSample, 8));
    raw.push_back(tiff_short(tag::kCompression, 1));
    raw.push_back(tiff_short(tag::kPhotometric, kPhotometricCfa));
    raw.push_back(tiff_offsets_of(tag::kStripOffsets, {kRawStrip}));
    raw.push_back(tiff_short(tag::kSamplesPerPixel, 1));
    raw.push_back(tiff_long(tag::kRowsPerStrip, h));
    raw.push_back(tiff_long(tag::kStripByteCounts, static_cast<uint32_t>(n)));
    raw.push_back(tiff_short(tag::kPlanarConfiguration, 1));
    constexpr std::array<uint16_t, 2> kRepeat = {2, 2};
    raw.push_back(tiff_shorts(tag::kCfaRepeatPatternDim, kRepeat));
    // Red, green, green, blue by row, the same layout that site_sums and dng_as_shot_neutral
    // assume; the numbers are indexes into the planes below.
    constexpr std::array<uint8_t, 4> kRggb = {0, 1, 1, 2};
    raw.push_back(tiff_bytes(tag::kCfaPattern, TiffType::byte, kRggb));
    constexpr std::array<uint8_t, 3> kPlanes = {0, 1, 2};
    raw.push_back(tiff_bytes(tag::kCfaPlaneColor, TiffType::byte, kPlanes));
    raw.push_back(tiff_short(tag::kCfaLayout, 1));
    // Maps each 8-bit code to its linear 16-bit value. The top entry, 870 << 6 = 55680, still fits
    // 16 bits.
    std::array<uint16_t, 256> linear{};
    for (size_t c = 0; c < 256; ++c) linear[c] = static_cast<uint16_t>(vga_expand_table[c] << 6);
    raw.push_back(tiff_shorts(tag::kLinearizationTable, linear));
    // Black and white levels apply after the linearization, so they are on the table's scale and
    // not that of the 8-bit codes.
    raw.push_back(tiff_long(tag::kBlackLevel, 0));
    raw.push_back(tiff_long(tag::kWhiteLevel, kWhiteLevel));
    constexpr std::array<uint32_t, 2> kOrigin = {0, 0};
    raw.push_back(tiff_longs(tag::kDefaultCropOrigin, kOrigin));
    const std::array<uint32_t, 2> crop = {w, h};
    raw.push_back(tiff_longs(tag::kDefaultCropSize, crop));

    add_rgb_fields(parts[kPreviewIfd].fields, 1, w, h, kPreviewStrip);
    parts[kThumbnailStrip].is_ifd = false;
    parts[kThumbnailStrip].data = thumbnail.rgb;
    parts[kRawStrip].is_ifd = false;
    parts[kRawStrip].data = codes;
    parts[kPreviewStrip].is_ifd = false;
    parts[kPreviewStrip].data = preview;
    if (!date.empty()) {
        // Appending may move the vector's elements, so the references `main` and `raw` must not be
        // used from here on.
        TiffPart& exif = parts.emplace_back();
        // Four ASCII digits with no terminating zero, which is why the field is of type undefined
        // and not an ASCII one.
        constexpr std::array<uint8_t, 4> kExifVersion = {'0', '2', '3', '1'};
        exif.fields.push_back(tiff_bytes(tag::kExifVersion, TiffType::undefined, kExifVersion));
        exif.fields.push_back(tiff_ascii(tag::kDateTimeOriginal, date));
        // States that the time above is in UTC; date_text applies no zone shift, so the two must
        // change together.
        exif.fields.push_back(tiff_ascii(tag::kOffsetTimeOriginal, "+00:00"));
    }
    return write_tiff(parts);
}

}  // namespace formats
