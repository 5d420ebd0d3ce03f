// Asks the CPU which vector extensions it has and keeps the answer. No lock and
// no guarded static: threads racing to the first call each find the same answer,
// and a fork in the middle of one leaves nothing held.

#include "platform/cpu_features.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

[[maybe_unused]] bool scalar_forced() {
    const char* value =
        std::getenv("ZUVA_FORCE_SCALAR");  // NOLINT(concurrency-mt-unsafe): nothing here sets the environment
    return value != nullptr && std::strcmp(value, "1") == 0;
}

bool detect_avx2() {
#if ZUVA_HAVE_AVX2_KERNELS
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && !scalar_forced();
#else
    return false;
#endif
}

}  // namespace

bool cpu_has_avx2() {
    static std::atomic<int> known{-1};  // -1 until asked, then 0 or 1
    int has = known.load(std::memory_order_relaxed);
    if (has < 0) {
        has = detect_avx2() ? 1 : 0;
        known.store(has, std::memory_order_relaxed);
    }
    return has == 1;
}
