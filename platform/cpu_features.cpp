// Asks the CPU once per process which vector extensions it has; the answer is
// kept in a function-local static, so concurrent first calls are safe.

#include "platform/cpu_features.h"

#include <cstdlib>
#include <cstring>

namespace {

[[maybe_unused]] bool scalar_forced() {
    const char* value =
        std::getenv("ZUVA_FORCE_SCALAR");  // NOLINT(concurrency-mt-unsafe): read once, before threads matter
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
    static const bool has = detect_avx2();
    return has;
}
