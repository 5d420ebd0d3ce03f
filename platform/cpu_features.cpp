// Asks the CPU which vector extensions it has and keeps the answer. No lock and
// no guarded static: threads racing to the first call each find the same answer,
// and a fork in the middle of one leaves nothing held.

#include "platform/cpu_features.h"

#if ZUVA_HAVE_AVX2_KERNELS
#include <cpuid.h>
#endif

#include <array>
#include <atomic>
#include <cstdint>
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

#if ZUVA_HAVE_AVX2_KERNELS
// The vector levels the CPU and the kernel both support, asked of the CPU
// directly: a few questions, where the compiler's run-time library asks a
// dozen at start-up (each a trap to the hypervisor in a virtual machine).
size_t vector_levels() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return 0;
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // The registers' state the kernel saves: XMM and YMM (bits 1, 2), and for
    // 512 bits the mask registers and both halves of the ZMM ones (5 to 7).
    constexpr uint32_t kYmmState = 0x06, kZmmState = 0xE6;
    if ((low & kYmmState) != kYmmState) return 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0 || (b & bit_AVX2) == 0) return 0;
    // The 512-bit kernels use the double, dword and word forms with masks.
    constexpr unsigned kAvx512 = bit_AVX512F | bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL;
    return (low & kZmmState) == kZmmState && (b & kAvx512) == kAvx512 ? 2 : 1;
}
#endif

size_t detect_count() {
    size_t count = 2;  // the readable and the portable forms run everywhere
#if ZUVA_HAVE_WASM_SIMD128_KERNELS
    count += 1;
#endif
#if ZUVA_HAVE_AVX2_KERNELS
    if (scalar_forced()) return count;
    count += vector_levels();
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
    unsigned a = 0, b = 0, c = 0, d = 0;
    return best_kernel_level() == KernelLevel::avx512 && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 &&
           (c & bit_AVX512VBMI) != 0;
#else
    return false;
#endif
}

bool cpu_has_carryless_multiply() {
#if ZUVA_HAVE_AVX2_KERNELS
    unsigned a = 0, b = 0, c = 0, d = 0;
    return cpu_has_avx2() && __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_PCLMUL) != 0;
#else
    return false;
#endif
}
