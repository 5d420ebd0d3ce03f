// The intrinsics header for the AVX-512 kernels. GCC 12 takes the undefined
// vector the 512-bit intrinsics pass as the merge source of their masked forms
// for an uninitialised read (fixed in 13), so those warnings are off for it alone.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wunknown-warning-option"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
