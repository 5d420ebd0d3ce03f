// Developer tool: runs the VGA colour pipeline on a raw mosaic of any accepted
// size and writes the packed DIB it returns (header and rows, no file header),
// so the pipeline can be compared with other implementations at small sizes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "geometry/dib.h"
#include "host/memory.h"
#include "host_vga/process_color_vga.h"
#include "vga/pipeline.h"

namespace {

bool parse_side(const char* text, int16_t& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < kVgaMinSide || value > kVgaMaxSide) return false;
    out = static_cast<int16_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int16_t width = 0;
    int16_t height = 0;
    if (argc != 5 || !parse_side(argv[2], width) || !parse_side(argv[3], height)) {
        std::fprintf(stderr, "usage: vga_develop RAW WIDTH HEIGHT OUT.dib\n");
        return 2;
    }
    const uint32_t pixels = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    GlobalBlock raw(pixels);
    if (!raw) return 1;

    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) return 1;
    const size_t got = std::fread(raw.data(), 1, pixels, in);
    std::fclose(in);
    if (got != pixels) {
        std::fprintf(stderr, "vga_develop: input shorter than %u bytes\n", pixels);
        return 1;
    }

    if (uint8_t* picture = HUEM_ProcessColorVGA(raw.data(), width, height)) {
        const uint32_t stride = dib_stride(width, 24);
        const uint32_t bytes = 40u + stride * static_cast<uint32_t>(height);
        std::FILE* out = std::fopen(argv[4], "wb");
        bool ok = out != nullptr && std::fwrite(picture, 1, bytes, out) == bytes;
        if (out != nullptr) ok = std::fclose(out) == 0 && ok;
        global_release(picture);
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "vga_develop: the pipeline returned no picture\n");
    return 1;
}
