// Run-time CPU feature checks for choosing the kernels. Every kernel has a
// readable twin that gives the same bytes, so the choice only changes speed.
// ZUVA_FORCE_SCALAR=1 in the environment stops the choice at the portable forms.
#pragma once

#include <cstdint>
#include <span>

// The kernel levels, each filling a stage's table over the one before it: the
// readable forms, the portable vector forms (the compiler's vector types at the
// baseline's width), then one level per instruction set.
enum class KernelLevel : uint8_t { reference, portable, avx2, avx512, simd128 };

// The levels this build and CPU run, lowest first; asked once per process.
std::span<const KernelLevel> kernel_levels();
// The last of kernel_levels(): the one the stages use.
KernelLevel best_kernel_level();
const char* kernel_level_name(KernelLevel level);

// True when the AVX2 kernels were built and this CPU runs them.
bool cpu_has_avx2();
// True when the AVX-512 level runs and the CPU has its byte permutes (VBMI),
// which a table file may use within that level.
bool cpu_has_avx512vbmi();
// True when the AVX2 level runs and the CPU has the carry-less multiply
// (PCLMULQDQ), which every AVX2 processor has but a virtual machine may hide.
bool cpu_has_carryless_multiply();
