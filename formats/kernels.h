// The formats' kernels in one table per process, filled once from the portable
// forms up through every level this CPU runs; the readable forms sit beside the
// portable ones in the formats' own files.
#pragma once

#include <cstdint>
#include <span>

#include "platform/cpu_features.h"

struct FormatsKernels {
    // The CRC-32 of PNG's chunks: `data` continued from `crc` (0 for a fresh one).
    uint32_t (*crc32)(uint32_t crc, std::span<const uint8_t> data);
};

// The table the formats use: every level this process runs.
const FormatsKernels& formats_kernels();
// The table filled up to `level` only, for the checkers and benchmarks.
FormatsKernels formats_kernels_up_to(KernelLevel level);

void fill_formats_kernels_avx2(FormatsKernels& kernels);
