// Asks the CPU once per process which vector extensions it has; the answer is
// kept in a function-local static, so concurrent first calls are safe.

#include "platform/cpu_features.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

[[maybe_unused]] bool scalar_forced() {
    const char* value =
        std::getenv("ZUVA_FORCE_SCALAR");  // NOLINT(concurrency-mt-unsafe): read once, before threads matter
    return value != nullptr && std::strcmp(value, "1") == 0;
}

struct Levels {
    std::array<KernelLevel, 4> list{};
    size_t count = 0;
    void add(KernelLevel level) { list[count++] = level; }
};

Levels detect() {
    Levels levels;
    levels.add(KernelLevel::reference);
    levels.add(KernelLevel::portable);
#if ZUVA_HAVE_WASM_SIMD128_KERNELS
    // A module built with SIMD128 runs only where the engine has it.
    levels.add(KernelLevel::simd128);
#endif
#if ZUVA_HAVE_AVX2_KERNELS
    if (scalar_forced()) return levels;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") == 0) return levels;
    levels.add(KernelLevel::avx2);
    // The 512-bit kernels use the double, dword and word forms with masks.
    if (__builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0 &&
        __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vl") != 0) {
        levels.add(KernelLevel::avx512);
    }
#endif
    return levels;
}

}  // namespace

std::span<const KernelLevel> kernel_levels() {
    static const Levels levels = detect();
    return std::span<const KernelLevel>(levels.list).first(levels.count);
}

KernelLevel best_kernel_level() { return kernel_levels().back(); }

const char* kernel_level_name(KernelLevel level) {
    switch (level) {
        case KernelLevel::reference: return "reference";
        case KernelLevel::portable: return "portable";
        case KernelLevel::avx2: return "avx2";
        case KernelLevel::avx512: return "avx512";
        case KernelLevel::simd128: return "simd128";
    }
    return "?";
}

bool cpu_has_avx2() { return best_kernel_level() >= KernelLevel::avx2 && best_kernel_level() != KernelLevel::simd128; }
