// Pictures for the documentation, in PNG: a strip of one raw VGA frame through
// the pipeline's stages, run one at a time (raw mosaic, white balance, demosaic,
// haze and gamma, sharpening, final), or a converted BMP file as it is.
// Usage: vga_strip [--scale N] [--columns N] RAW OUT.png
//        vga_strip --bmp [--scale N] IN.bmp OUT.png

#include <getopt.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "geometry/dib.h"
#include "host/memory.h"
#include "host_vga/process_color_vga.h"
#include "vga/demosaic.h"
#include "vga/expand_chroma.h"
#include "vga/expand_raw.h"
#include "vga/fix_defects.h"
#include "vga/gamma_correct.h"
#include "vga/haze.h"
#include "vga/load_raw.h"
#include "vga/pipeline.h"
#include "vga/sharpen_luma.h"
#include "vga/shrink_chroma.h"
#include "vga/smooth_chroma.h"
#include "vga/white_balance.h"
#include "vga/ycc_to_dib.h"

namespace {

// The driver's arguments for the defect and gamma stages; the strip's final
// panel is checked against the driver's own result, so a drift shows at once.
constexpr int16_t kDefectThreshold = 24;
constexpr int16_t kGamma = 170;
constexpr int kGap = 4;  // pixels between panels, filled white

// A top-down RGB picture, three bytes per pixel.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Picture blank(int width, int height, uint8_t value) {
    return {width, height, std::vector<uint8_t>(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, value)};
}

bool write_png(const char* path, const Picture& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&image, path, 0, picture.rgb.data(), picture.width * 3, nullptr) == 0) {
        std::fprintf(stderr, "vga_strip: %s: %s\n", path, image.message);
        return false;
    }
    return true;
}

std::vector<uint8_t> read_file(const char* path) {
    std::vector<uint8_t> bytes;
    std::FILE* in = std::fopen(path, "rb");
    if (in == nullptr) return bytes;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(in);
    return bytes;
}

// Each output pixel is the mean of a scale x scale square of the picture.
Picture shrink(const Picture& in, int scale) {
    if (scale == 1) return in;
    Picture out = blank(in.width / scale, in.height / scale, 0);
    const auto n = static_cast<size_t>(scale), in_width = static_cast<size_t>(in.width);
    const auto width = static_cast<size_t>(out.width), height = static_cast<size_t>(out.height);
    const auto area = static_cast<int>(n * n);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            for (size_t c = 0; c < 3; ++c) {
                int sum = 0;
                for (size_t dy = 0; dy < n; ++dy) {
                    for (size_t dx = 0; dx < n; ++dx) sum += in.rgb[((y * n + dy) * in_width + x * n + dx) * 3 + c];
                }
                out.rgb[(y * width + x) * 3 + c] = static_cast<uint8_t>((sum + area / 2) / area);
            }
        }
    }
    return out;
}

// The rows of a packed 24-bit DIB (bottom-up, blue-green-red) as a picture.
Picture from_dib(std::span<const uint8_t> dib) {
    const BitmapInfoHeader h = read_dib_header(dib);
    const uint16_t stride = dib_stride(static_cast<int16_t>(h.biWidth), 24);
    Picture out = blank(h.biWidth, h.biHeight, 0);
    for (int y = 0; y < out.height; ++y) {
        const uint8_t* row = dib.data() + h.biSize + static_cast<size_t>(out.height - 1 - y) * stride;
        for (int x = 0; x < out.width; ++x) {
            uint8_t* px = &out.rgb[(static_cast<size_t>(y) * out.width + x) * 3];
            const uint8_t* bgr = row + 3 * static_cast<size_t>(x);
            px[0] = bgr[2];
            px[1] = bgr[1];
            px[2] = bgr[0];
        }
    }
    return out;
}

// Which colour a mosaic site carries: 0 red (even row and column), 2 blue (odd
// row and column), 1 green.
int site_colour(int x, int y) {
    if (y % 2 == 0 && x % 2 == 0) return 0;
    if (y % 2 == 1 && x % 2 == 1) return 2;
    return 1;
}

// A mosaic coloured by site: at scale 1 each site is drawn in its own colour;
// at an even scale each output pixel holds, per colour, the mean of the sites
// of that colour under it, so a 2 x 2 tile becomes one pixel of its colours.
template <typename Sample>
Picture from_mosaic(std::span<const Sample> mosaic, int width, int height, int scale, int shift) {
    Picture out = blank(width / scale, height / scale, 0);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    const int sx = x * scale + dx, sy = y * scale + dy;
                    const int c = site_colour(sx, sy);
                    sum[c] += mosaic[static_cast<size_t>(sy) * width + sx] >> shift;
                    ++count[c];
                }
            }
            for (int c = 0; c < 3; ++c) {
                if (count[c] != 0) {
                    out.rgb[(static_cast<size_t>(y) * out.width + x) * 3 + c] =
                        static_cast<uint8_t>((sum[c] + count[c] / 2) / count[c]);
                }
            }
        }
    }
    return out;
}

// Y/Cb/Cr planes as the pipeline's last stage would turn them into pixels.
Picture from_ycc(std::span<const uint16_t> ycc, int16_t width, int16_t height, int scale) {
    BitmapInfoHeader header;
    header.biWidth = width;
    header.biHeight = height;
    const uint16_t stride = dib_stride(width, 24);
    header.biSizeImage = uint32_t{stride} * static_cast<uint32_t>(height);
    std::vector<uint8_t> dib(kDibHeaderBytes + header.biSizeImage, 0);
    write_dib_header(dib, header);
    vga_ycc_to_dib(ycc, width, height, dib);
    return shrink(from_dib(dib), scale);
}

// Panels left to right, top to bottom, `columns` to a row, white between them.
Picture tile(const std::vector<Picture>& panels, int columns) {
    const int pw = panels.front().width, ph = panels.front().height;
    const int rows = (static_cast<int>(panels.size()) + columns - 1) / columns;
    Picture out = blank(columns * pw + (columns - 1) * kGap, rows * ph + (rows - 1) * kGap, 255);
    for (size_t i = 0; i < panels.size(); ++i) {
        const int left = static_cast<int>(i) % columns * (pw + kGap), top = static_cast<int>(i) / columns * (ph + kGap);
        for (int y = 0; y < ph; ++y) {
            std::memcpy(&out.rgb[(static_cast<size_t>(top + y) * out.width + left) * 3],
                        &panels[i].rgb[static_cast<size_t>(y) * pw * 3], static_cast<size_t>(pw) * 3);
        }
    }
    return out;
}

// Runs the stages in the driver's order and keeps a panel after the ones the
// strip shows. Returns false if the result differs from the driver's.
bool develop_strip(std::vector<uint8_t> raw, int16_t w, int16_t h, int scale, std::vector<Picture>& panels) {
    const auto n = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
    const auto hw = static_cast<int16_t>(w / 2), hh = static_cast<int16_t>(h / 2);
    std::vector<uint8_t> reference = raw;  // the driver corrects its input in place

    panels.push_back(from_mosaic<uint8_t>(raw, w, h, scale, 0));
    vga_fix_defects(raw, w, h, kDefectThreshold);
    std::vector<uint16_t> wcd(n);
    vga_load_raw(raw, w, h, wcd);
    vga_expand_raw(wcd, w, h);
    const auto balance_tables = std::make_unique<WhiteBalanceTables>();
    vga_white_balance(wcd, w, h, *balance_tables);
    panels.push_back(from_mosaic<uint16_t>(wcd, w, h, scale, 8));

    std::vector<uint16_t> ycc(3 * size_t{n});
    const auto planes = std::span<uint16_t>(ycc);
    const auto cb = planes.subspan(n, n), cr = planes.subspan(2 * size_t{n}, n);
    vga_demosaic(wcd, w, h, ycc);
    panels.push_back(from_ycc(ycc, w, h, scale));
    const auto haze_tables = std::make_unique<HazeTables>();
    vga_haze(ycc, w, h, *haze_tables);
    vga_gamma_correct(ycc, w, h, kGamma, haze_tables->levels);
    panels.push_back(from_ycc(ycc, w, h, scale));
    std::vector<uint16_t> ring(vga_sharpen_ring_size(w));
    vga_sharpen_luma(ycc, w, h, ring);
    panels.push_back(from_ycc(ycc, w, h, scale));

    vga_init_dct();
    std::vector<uint16_t> scratch(n / 2);
    vga_shrink_chroma(cb, w, h, scratch);
    vga_smooth_chroma(scratch, hw, hh);
    vga_expand_chroma(scratch, hw, hh, cb);
    vga_shrink_chroma(cr, w, h, scratch);
    vga_smooth_chroma(scratch, hw, hh);
    vga_expand_chroma(scratch, hw, hh, cr);
    panels.push_back(from_ycc(ycc, w, h, scale));

    uint8_t* dib = HUEM_ProcessColorVGA(reference.data(), w, h);
    if (dib == nullptr) return false;
    const uint32_t bytes = kDibHeaderBytes + uint32_t{dib_stride(w, 24)} * static_cast<uint32_t>(h);
    const Picture developed = shrink(from_dib({dib, bytes}), scale);
    global_release(dib);
    return developed.rgb == panels.back().rgb;
}

bool parse_count(const char* text, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 16) return false;
    out = static_cast<int>(value);
    return true;
}

int usage() {
    std::fputs(
        "usage: vga_strip [--scale N] [--columns N] RAW OUT.png\n"
        "       vga_strip --bmp [--scale N] IN.bmp OUT.png\n"
        "RAW is a 640x480 or 320x240 mosaic; --scale shrinks each panel N times (an even N\n"
        "or 1; default 2 for 640x480, 1 for 320x240); --columns sets the panels per row (3).\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool bmp = false;
    int scale = 0, columns = 3;
    const option options[] = {{"bmp", no_argument, nullptr, 'b'},
                              {"scale", required_argument, nullptr, 's'},
                              {"columns", required_argument, nullptr, 'c'},
                              {nullptr, 0, nullptr, 0}};
    for (int opt; (opt = getopt_long(argc, argv, "bs:c:", options, nullptr)) != -1;) {
        switch (opt) {
            case 'b': bmp = true; break;
            case 's':
                if (!parse_count(optarg, scale)) return usage();
                break;
            case 'c':
                if (!parse_count(optarg, columns)) return usage();
                break;
            default: return usage();
        }
    }
    if (argc - optind != 2) return usage();
    const char* in_path = argv[optind];
    const char* out_path = argv[optind + 1];
    const std::vector<uint8_t> input = read_file(in_path);

    if (bmp) {
        // A BMP file: its 14-byte file header, then a packed 24-bit DIB.
        if (input.size() < 14 + kDibHeaderBytes || input[0] != 'B' || input[1] != 'M') {
            std::fprintf(stderr, "vga_strip: %s: not a BMP file\n", in_path);
            return 1;
        }
        const std::span<const uint8_t> dib = std::span<const uint8_t>(input).subspan(14);
        const BitmapInfoHeader h = read_dib_header(dib);
        const size_t rows = kDibHeaderBytes + size_t{dib_stride(static_cast<int16_t>(h.biWidth), 24)} *
                                                  static_cast<size_t>(std::max(h.biHeight, 0));
        if (h.biBitCount != 24 || h.biWidth <= 0 || h.biWidth > 4096 || h.biHeight <= 0 || h.biSize != 40 ||
            dib.size() < rows) {
            std::fprintf(stderr, "vga_strip: %s: not a 24-bit bottom-up BMP file\n", in_path);
            return 1;
        }
        return write_png(out_path, shrink(from_dib(dib), scale == 0 ? 1 : scale)) ? 0 : 1;
    }

    int16_t w = 0, h = 0;
    if (input.size() == size_t{640} * 480) {
        w = 640;
        h = 480;
    } else if (input.size() == size_t{320} * 240) {
        w = 320;
        h = 240;
    } else {
        std::fprintf(stderr, "vga_strip: %s: not a 640x480 or 320x240 mosaic (%zu bytes)\n", in_path, input.size());
        return 1;
    }
    if (scale == 0) scale = w == 640 ? 2 : 1;
    if (scale != 1 && scale % 2 != 0) return usage();
    std::vector<Picture> panels;
    if (!develop_strip(input, w, h, scale, panels)) {
        std::fputs("vga_strip: the stages run one at a time disagree with the pipeline\n", stderr);
        return 1;
    }
    return write_png(out_path, tile(panels, columns)) ? 0 : 1;
}
