// Fixed-width vectors in the compiler's own vector types, for kernels that must
// be vector code at any optimisation level: a kernel written over Lanes<T, N>
// becomes SSE2 in a baseline function and AVX2 in a target("avx2") one, NEON on
// 64-bit ARM (a lane wider than 16 bytes as two registers).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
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

// L bytes widened to 32-bit lanes, and 32-bit lanes narrowed to their low
// bytes, by way of a full 16-byte vector: the compiler's conversions of
// vectors narrower than a register take the bytes apart one by one.
template <size_t L>
[[gnu::always_inline]] inline void widen_bytes(Lanes<int32_t, L>& out, const uint8_t* p) {
    static_assert(L <= 16);
    Lanes<uint8_t, 16> bytes = {};
    std::memcpy(&bytes, p, L);
    const auto words = __builtin_convertvector(bytes, Lanes<uint16_t, 16>);
    Lanes<uint16_t, L> low;
    std::memcpy(&low, &words, sizeof low);
    out = __builtin_convertvector(low, Lanes<int32_t, L>);
}
template <size_t L>
[[gnu::always_inline]] inline void narrow_to_bytes(uint8_t* p, const Lanes<int32_t, L>& lanes) {
    static_assert(L <= 16);
    Lanes<uint16_t, 16> words = {};
    const auto low = __builtin_convertvector(lanes, Lanes<uint16_t, L>);
    std::memcpy(&words, &low, sizeof low);
    const auto bytes = __builtin_convertvector(words, Lanes<uint8_t, 16>);
    std::memcpy(p, &bytes, L);
}

// Two 16-bit samples taken or stored as one 32-bit lane: the shifts that bring
// the first of the pair (the lower address) and the second to the low half.
constexpr unsigned kFirstOfPair = std::endian::native == std::endian::little ? 0 : 16;
constexpr unsigned kSecondOfPair = 16 - kFirstOfPair;
