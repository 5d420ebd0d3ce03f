// Runs one step of the library frame job (the colour library's two calls, the
// resampling, the sharpening, the fitting) on a picture read from a file and
// writes the result, so each step can be compared with the reference model.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "geometry/convolve.h"
#include "geometry/fit_frame.h"
#include "geometry/resample.h"
#include "host/memory.h"
#include "host_library/geometry_blocks.h"
#include "huemill/huemill.h"

namespace {

// Reads the whole file into a new block; an empty block on failure.
GlobalBlock read_file(const char* path, uint32_t at_least) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return GlobalBlock();
    // The size comes from seeking to the end. Without the second seek back to the start, the read
    // below would begin at the end and get nothing.
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // ftell reports failure as -1, which must be caught before the cast to unsigned turns it into
    // a huge size.
    if (size < 0) {
        std::fclose(f);
        return GlobalBlock();
    }
    const auto bytes = static_cast<uint32_t>(size);
    GlobalBlock block(bytes > at_least ? bytes : at_least);
    // A short read empties the block, so callers need only one test for a failed open, allocation
    // or read.
    if (block && std::fread(block.data(), 1, bytes, f) != bytes) block.reset();
    std::fclose(f);
    return block;
}

bool write_all(const char* path, const uint8_t* data, uint32_t bytes) {
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, bytes, f) == bytes;
    // fclose flushes what is still buffered, so its failure counts as a failed write. It stands
    // first in the condition so that the file is closed even when fwrite fell short.
    return std::fclose(f) == 0 && ok;
}

// Builds the value from single bytes, so neither alignment nor the machine's byte order matters:
// 28 01 00 00 gives 0x128, or 296.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int16_t arg16(const char* text) { return static_cast<int16_t>(std::strtol(text, nullptr, 10)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: reference_library_stage STAGE IN OUT [ARGS]\n");
        return 2;
    }
    const std::string_view stage = argv[1];
    const char* out = argv[3];

    if (stage == "processcolor") {
        GlobalBlock raw = read_file(argv[2], HUEM_RAW_FRAME_BYTES);
        // 40 bytes of header plus 246 rows of 512 * 3 = 1536 bytes, which is 377856. A row is
        // already a multiple of 4, so it needs no padding.
        GlobalBlock picture(377896);
        if (!raw || !picture) return 1;
        uint8_t* h = picture.data();
        put32(h, 40);
        put32(h + 4, 512);
        put32(h + 8, 246);
        h[12] = 1;
        h[14] = 24;
        put32(h + 20, 377856);
        HUEM_PROCESSCOLOR(raw.data(), picture.data());
        return write_all(out, picture.data(), picture.size()) ? 0 : 1;
    }

    GlobalBlock picture = read_file(argv[2], 0);
    if (!picture) return 1;
    if (stage == "whitebalance" && argc == 5) {
        HUEM_WHITEBALANCE(picture.data(), arg16(argv[4]));
        return write_all(out, picture.data(), picture.size()) ? 0 : 1;
    }
    if (stage == "resample" && argc == 6) {
        const CropRect rect{4, 8, 511, 239};
        const std::span<uint8_t> result =
            resample_dib(picture.bytes(), &rect, DibSize{arg16(argv[4]), arg16(argv[5])}, 2);
        // A result that still starts at the input's own data counts as failure. Past this test it
        // is a separate block, which is released by hand below, after the write that reads from
        // it.
        if (result.data() == picture.data()) return 1;
        const bool ok = write_all(out, result.data(), 40 + le32(result.data() + 20));
        global_release(result.data());
        return ok ? 0 : 1;
    }
    if (stage == "sharpen" && argc == 5) {
        if (sharpen_dib(picture.bytes(), arg16(argv[4])) != 1) return 1;
        return write_all(out, picture.data(), picture.size()) ? 0 : 1;
    }
    if (stage == "fit" && argc == 6) {
        GlobalBlock frame(922664);
        if (!frame) return 1;
        const std::span<uint8_t> result =
            fit_dib_to_frame(frame.bytes(), picture.bytes(), arg16(argv[4]), arg16(argv[5]));
        if (result.data() == nullptr) return 1;
        // The header's image size at offset 20 sets the length written, not the size of the frame
        // block.
        const uint32_t bytes = 40 + le32(result.data() + 20);
        return write_all(out, result.data(), bytes) ? 0 : 1;
    }
    std::fprintf(stderr, "reference_library_stage: unknown stage or arguments\n");
    return 2;
}
