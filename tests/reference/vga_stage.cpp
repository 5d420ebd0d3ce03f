// Runs one stage of the VGA pipeline on buffers read from a file and writes the
// stage's output buffer, so each stage can be compared with the reference model
// on exactly the same input. Samples are little-endian 16-bit in the files.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "host/memory.h"
#include "vga/demosaic.h"
#include "vga/expand_chroma.h"
#include "vga/expand_raw.h"
#include "vga/fix_defects.h"
#include "vga/gamma_correct.h"
#include "vga/haze.h"
#include "vga/load_raw.h"
#include "vga/sharpen_luma.h"
#include "vga/shrink_chroma.h"
#include "vga/smooth_chroma.h"
#include "vga/white_balance.h"
#include "vga/ycc_to_dib.h"

namespace {

// A file shorter than the buffer fails; the extra bytes of a longer one are ignored.
bool read_exact(const char* path, std::span<uint8_t> into) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    const size_t got = std::fread(into.data(), 1, into.size(), f);
    std::fclose(f);
    return got == into.size();
}

bool write_all(const char* path, std::span<const uint8_t> bytes) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The files' 16-bit samples to the machine's order and back (the same swap).
void swap_samples(const GlobalBlock& block) {
    if constexpr (std::endian::native == std::endian::big) {
        for (uint16_t& v : block.as<uint16_t>()) v = static_cast<uint16_t>((v >> 8) | (v << 8));
    }
}

bool read_samples(const char* path, const GlobalBlock& block) {
    if (!read_exact(path, block.bytes())) return false;
    swap_samples(block);
    return true;
}

// The swap is done in place, so on a big-endian machine the block holds file-order samples
// afterwards and is no longer fit for computing. Writing therefore comes last in each stage. The
// count may be smaller than the block but never larger, since first() requires that.
bool write_samples(const char* path, const GlobalBlock& block, uint32_t bytes) {
    swap_samples(block);
    return write_all(path, block.bytes().first(bytes));
}

void put32(std::span<uint8_t> at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: reference_vga_stage STAGE WIDTH HEIGHT IN OUT\n");
        return 2;
    }
    const std::string_view stage = argv[1];
    const long w_arg = std::strtol(argv[2], nullptr, 10);
    const long h_arg = std::strtol(argv[3], nullptr, 10);
    // Checked while still long, so the casts to 16 bits below lose nothing, and text without
    // digits, which strtol reads as 0, is refused. The upper bound also keeps the sizes below
    // within 32 bits: 2728 * 2728 * 8 is 59535872.
    if (w_arg < 1 || w_arg > 2728 || h_arg < 1 || h_arg > 2728) return 2;
    const auto w = static_cast<int16_t>(w_arg);
    const auto h = static_cast<int16_t>(h_arg);
    // The number of samples in one plane; the buffers below are multiples of it in bytes. For 640
    // x 480 it is 307200, so a 16-bit plane (2 * n) takes 614400 bytes and three samples per pixel
    // (6 * n) take 1843200.
    const uint32_t n = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
    const char* in = argv[4];
    const char* out = argv[5];

    if (stage == "defects") {
        // Raw samples are single bytes, so this stage reads and writes them without the byte swap
        // and works in the one buffer.
        GlobalBlock raw(n);
        if (!raw || !read_exact(in, raw.bytes())) return 1;
        vga_fix_defects(raw.bytes(), w, h, 24);
        return write_all(out, raw.bytes()) ? 0 : 1;
    }
    if (stage == "load_expand") {
        GlobalBlock raw(n);
        GlobalBlock wcd(2 * n);
        if (!raw || !wcd || !read_exact(in, raw.bytes())) return 1;
        // Two steps make up this stage: the first fills wcd from the raw bytes, the second then
        // works on wcd in place, so they can't change places.
        vga_load_raw(raw.bytes(), w, h, wcd.as<uint16_t>());
        vga_expand_raw(wcd.as<uint16_t>(), w, h);
        return write_samples(out, wcd, wcd.size()) ? 0 : 1;
    }
    if (stage == "white_balance") {
        GlobalBlock wcd(2 * n);
        if (!wcd || !read_samples(in, wcd)) return 1;
        const auto tables = std::make_unique<WhiteBalanceTables>();
        vga_white_balance(wcd.as<uint16_t>(), w, h, *tables);
        return write_samples(out, wcd, wcd.size()) ? 0 : 1;
    }
    if (stage == "demosaic") {
        GlobalBlock wcd(2 * n);
        GlobalBlock ycc(6 * n);
        if (!wcd || !ycc || !read_samples(in, wcd)) return 1;
        vga_demosaic(wcd.as<uint16_t>(), w, h, ycc.as<uint16_t>());
        return write_samples(out, ycc, ycc.size()) ? 0 : 1;
    }
    // These three stages share one form: three 16-bit samples per pixel, changed in place. The
    // tables and the ring are made for whichever runs, though haze takes the whole tables, gamma
    // only their levels, and sharpen only the ring.
    if (stage == "haze" || stage == "gamma" || stage == "sharpen") {
        GlobalBlock ycc(6 * n);
        if (!ycc || !read_samples(in, ycc)) return 1;
        const auto tables = std::make_unique<HazeTables>();
        std::vector<uint16_t> ring(vga_sharpen_ring_size(w));
        if (stage == "haze") vga_haze(ycc.as<uint16_t>(), w, h, *tables);
        // Just one of the three runs per call, so gamma gets levels without haze having run before
        // it.
        if (stage == "gamma") vga_gamma_correct(ycc.as<uint16_t>(), w, h, 170, tables->levels);
        if (stage == "sharpen") vga_sharpen_luma(ycc.as<uint16_t>(), w, h, ring);
        return write_samples(out, ycc, ycc.size()) ? 0 : 1;
    }
    if (stage == "shrink") {  // full plane of w x h in, half plane out
        GlobalBlock plane(2 * n);
        GlobalBlock half(2 * n);
        if (!plane || !half || !read_samples(in, plane)) return 1;
        vga_shrink_chroma(plane.as<uint16_t>(), w, h, half.as<uint16_t>());
        // Odd sizes round down, and only this part of the half buffer is written: 5 x 3 gives 2 *
        // 1 samples, so 4 bytes. A width or height of 1 gives an empty file.
        const uint32_t half_n = static_cast<uint32_t>(w / 2) * static_cast<uint32_t>(h / 2);
        return write_samples(out, half, 2 * half_n) ? 0 : 1;
    }
    if (stage == "smooth") {  // half plane of w x h in and out
        GlobalBlock half(2 * n);
        if (!half || !read_samples(in, half)) return 1;
        vga_init_dct();
        vga_smooth_chroma(half.as<uint16_t>(), w, h);
        return write_samples(out, half, half.size()) ? 0 : 1;
    }
    if (stage == "expand") {  // half plane of w x h in, full plane of 2w x 2h out
        GlobalBlock half(2 * n);
        // Twice the width, twice the height and two bytes a sample make 8 * n: 320 x 240 in gives
        // 640 * 480 * 2 = 614400 bytes out.
        GlobalBlock plane(8 * n);
        if (!half || !plane || !read_samples(in, half)) return 1;
        vga_expand_chroma(half.as<uint16_t>(), w, h, plane.as<uint16_t>());
        return write_samples(out, plane, plane.size()) ? 0 : 1;
    }
    if (stage == "ycc") {
        // Bitmap rows are padded to a multiple of 4 bytes. A width of 5 needs 120 bits; adding 31
        // and clearing the low five bits gives 128, so 16 bytes for 15 bytes of pixels.
        const uint32_t stride = ((static_cast<uint32_t>(w) * 24u + 31u) & ~31u) / 8u;
        GlobalBlock ycc(6 * n);
        GlobalBlock dib(40 + stride * static_cast<uint32_t>(h));
        if (!ycc || !dib || !read_samples(in, ycc)) return 1;
        // A view into the block, not a copy, so the fields set through it are in place when the
        // conversion is handed the whole block.
        auto header = dib.bytes();
        put32(header.subspan(0), 40);
        put32(header.subspan(4), static_cast<uint32_t>(w));
        put32(header.subspan(8), static_cast<uint32_t>(h));
        header[12] = 1;
        header[14] = 24;
        put32(header.subspan(20), stride * static_cast<uint32_t>(h));
        vga_ycc_to_dib(ycc.as<uint16_t>(), w, h, dib.bytes());
        // Written as plain bytes with no swap: put32 has already laid the header fields out low
        // byte first.
        return write_all(out, dib.bytes()) ? 0 : 1;
    }
    std::fprintf(stderr, "reference_vga_stage: unknown stage\n");
    return 2;
}
