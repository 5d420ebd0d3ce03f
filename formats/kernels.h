// The formats' kernels in one table per process, filled once from the portable
// forms up through every level this CPU runs; the readable forms sit beside the
// portable ones in the formats' own files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/cpu_features.h"

namespace formats {
struct Repeat;
struct BitWriter;
struct LiteralCodes;
}  // namespace formats

struct FormatsKernels {
    // The CRC-32 of PNG's chunks: `data` continued from `crc` (0 for a fresh one).
    uint32_t (*crc32)(uint32_t crc, std::span<const uint8_t> data);
    // PNG's Paeth filter over one row of 8-bit RGB (formats/png_filter.h).
    void (*paeth_row)(uint8_t* dst, const uint8_t* row, const uint8_t* above, size_t n);
    // Deflate's first pass over a block: its repeats and literal counts
    // (formats/deflate_repeats.h).
    void (*find_repeats)(const uint8_t* data, size_t begin, size_t end, std::vector<formats::Repeat>& repeats,
                         std::array<uint32_t, 256>& literals);
    // The Adler-32 of zlib's trailer: `data` continued from `adler` (1 for a fresh one).
    uint32_t (*adler32)(uint32_t adler, std::span<const uint8_t> data);
    // Deflate's literals between two repeats, through the bit writer (formats/deflate_bits.h).
    void (*put_literals)(formats::BitWriter& w, const formats::LiteralCodes& codes, const uint8_t* p, size_t n);
};

// The table the formats use: every level this process runs.
const FormatsKernels& formats_kernels();
// The table filled up to `level` only, for the checkers and benchmarks.
FormatsKernels formats_kernels_up_to(KernelLevel level);

void fill_formats_kernels_avx2(FormatsKernels& kernels);
void fill_formats_kernels_avx512(FormatsKernels& kernels);
