// The choice of kernels: ZUVA_FORCE_SCALAR=1 turns the AVX2 kernels off, so the
// forced-scalar runs really take the portable twins; any other value, or none,
// leaves the choice to the CPU.

#include "platform/cpu_features.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// What cpu_has_avx2() answers in a fresh child process with the variable as given
// (nullptr: unset). The answer is kept per process, so each is asked anew.
int answer_with(const char* value) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // NOLINTBEGIN(concurrency-mt-unsafe): the child has one thread
        if (value == nullptr) {
            unsetenv("ZUVA_FORCE_SCALAR");
        } else {
            setenv("ZUVA_FORCE_SCALAR", value, 1);
        }
        // NOLINTEND(concurrency-mt-unsafe)
        _exit(cpu_has_avx2() ? 1 : 0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool avx2_kernels_possible() {
#if ZUVA_HAVE_AVX2_KERNELS
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

}  // namespace

TEST(CpuFeatures, ForcedScalarSelectsThePortableKernels) {
    const int possible = avx2_kernels_possible() ? 1 : 0;
    struct Case {
        const char* value;
        int answer;
    };
    const Case cases[] = {{nullptr, possible}, {"1", 0}, {"0", possible}, {"", possible}, {"yes", possible}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        EXPECT_EQ(answer_with(c.value), c.answer);
    }
    if (possible == 0) GTEST_SKIP() << "this CPU or build has no AVX2 kernels, so forcing changes nothing here";
}

// The levels asked of the CPU directly agree with the compiler's own detection.
TEST(CpuFeatures, LevelsAgreeWithTheCompilersDetection) {
#if ZUVA_HAVE_AVX2_KERNELS
    if (const char* forced = std::getenv("ZUVA_FORCE_SCALAR"); forced != nullptr && forced[0] == '1') {
        GTEST_SKIP() << "forced to the portable kernels";
    }
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0 &&
                        __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vl") != 0;
    const KernelLevel expected = avx512 ? KernelLevel::avx512 : avx2 ? KernelLevel::avx2 : KernelLevel::portable;
    EXPECT_EQ(best_kernel_level(), expected);
    // And the extensions a table file asks for within its level.
    EXPECT_EQ(cpu_has_avx512vbmi(), avx512 && __builtin_cpu_supports("avx512vbmi") != 0);
    EXPECT_EQ(cpu_has_carryless_multiply(), avx2 && __builtin_cpu_supports("pclmul") != 0);
#else
    GTEST_SKIP() << "no x86 kernels in this build";
#endif
}
