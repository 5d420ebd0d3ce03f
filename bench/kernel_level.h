// The kernel tables of one level for the kernel benchmarks: a benchmark of a
// level this CPU does not run is skipped with a note.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>

#include "geometry/kernels.h"
#include "platform/cpu_features.h"
#include "vga/kernels.h"

inline bool level_runs(benchmark::State& state, KernelLevel level) {
    const auto levels = kernel_levels();
    if (std::find(levels.begin(), levels.end(), level) != levels.end()) return true;
    state.SkipWithError("this CPU or build does not run the level");
    return false;
}

inline std::optional<VgaKernels> vga_level(benchmark::State& state, KernelLevel level) {
    if (!level_runs(state, level)) return std::nullopt;
    return vga_kernels_up_to(level);
}
