// Run-time CPU feature checks for choosing a stage's optimised kernel. Every
// kernel has a scalar twin that gives the same bytes, so the choice only
// changes speed. ZUVA_FORCE_SCALAR=1 in the environment picks the twins.
#pragma once

// True when the AVX2 kernels were built and this CPU runs them.
bool cpu_has_avx2();
