// Fixed-width vectors in the compiler's own vector types, for kernels that must
// be vector code at any optimisation level: a kernel written over Lanes<T, N>
// becomes SSE2 in a baseline function and AVX2 in a target("avx2") one.
#pragma once

#include <cstddef>
#include <cstring>

template <typename T, size_t N>
struct LanesOf {
    typedef T type __attribute__((vector_size(N * sizeof(T))));  // NOLINT(modernize-use-using): attribute placement
};

// N lanes of T; operators work lane by lane, comparisons give all-ones lanes.
template <typename T, size_t N>
using Lanes = typename LanesOf<T, N>::type;

// Unaligned loads and stores. Through references, so that no function passes a
// vector wider than the baseline's registers by value.
template <typename V, typename T>
[[gnu::always_inline]] inline void load_lanes(V& v, const T* p) {
    std::memcpy(&v, p, sizeof v);
}
template <typename V, typename T>
[[gnu::always_inline]] inline void store_lanes(T* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}
