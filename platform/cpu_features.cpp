// Asks the CPU which vector extensions it has and keeps the answer. No lock and
// no guarded static: threads racing to the first call each find the same answer,
// and a fork in the middle of one leaves nothing held.

#include "platform/cpu_features.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

[[maybe_unused]] bool scalar_forced() {
    const char* value =
        std::getenv("ZUVA_FORCE_SCALAR");  // NOLINT(concurrency-mt-unsafe): nothing here sets the environment
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Every level this build can run, lowest first; the CPU decides how many of
// them it takes.
constexpr std::array kBuiltLevels = {
    KernelLevel::reference,
    KernelLevel::portable,
#if ZUVA_HAVE_WASM_SIMD128_KERNELS
    // A module built with SIMD128 runs only where the engine has it.
    KernelLevel::simd128,
#endif
#if ZUVA_HAVE_AVX2_KERNELS
    KernelLevel::avx2,
    KernelLevel::avx512,
#endif
};

size_t detect_count() {
    size_t count = 2;  // the readable and the portable forms run everywhere
#if ZUVA_HAVE_WASM_SIMD128_KERNELS
    count += 1;
#endif
#if ZUVA_HAVE_AVX2_KERNELS
    if (scalar_forced()) return count;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") == 0) return count;
    count += 1;
    // The 512-bit kernels use the double, dword and word forms with masks.
    if (__builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0 &&
        __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vl") != 0) {
        count += 1;
    }
#endif
    return count;
}

}  // namespace

std::span<const KernelLevel> kernel_levels() {
    static std::atomic<size_t> known{0};  // 0 until asked
    size_t count = known.load(std::memory_order_relaxed);
    if (count == 0) {
        count = detect_count();
        known.store(count, std::memory_order_relaxed);
    }
    return std::span<const KernelLevel>(kBuiltLevels).first(count);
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

bool cpu_has_avx512vbmi() {
#if ZUVA_HAVE_AVX2_KERNELS
    return best_kernel_level() == KernelLevel::avx512 && __builtin_cpu_supports("avx512vbmi") != 0;
#else
    return false;
#endif
}
