// The CRC-32 by carry-less multiplication in 512-bit lanes (VPCLMULQDQ): four
// registers of four 16-byte lanes each are folded forward 256 bytes a step,
// then into one register and its four lanes into one, and the rest goes to the
// 128-bit form (crc32_carryless.cpp) from a zero register.

#include "vga/x86/avx512_intrinsics.h"

#include <array>

#include "formats/deflate.h"
#include "formats/x86/crc32_fold.h"
#include "formats/x86/x86_kernels.h"

namespace {

using formats::crc32_fold_constant;

// Each 16-byte lane folded by 16 lanes (256 bytes), by 4 (one register), and
// by 3, 2 and 1 lanes to bring a register's lanes into its last.
constexpr uint64_t fold_low(uint32_t lanes) { return crc32_fold_constant(lanes * 128 + 32); }
constexpr uint64_t fold_high(uint32_t lanes) { return crc32_fold_constant(lanes * 128 - 32); }

__attribute__((target("avx512f,avx512bw,vpclmulqdq"))) inline __m512i fold(__m512i lanes, __m512i constants) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(lanes, constants, 0x00),
                            _mm512_clmulepi64_epi128(lanes, constants, 0x11));
}

__attribute__((target("avx512f,avx512bw,vpclmulqdq"))) inline __m512i by(uint32_t lanes) {
    return _mm512_broadcast_i32x4(
        _mm_set_epi64x(static_cast<int64_t>(fold_high(lanes)), static_cast<int64_t>(fold_low(lanes))));
}

__attribute__((target("avx512f,avx512bw,vpclmulqdq"))) inline __m512i load(const uint8_t* p) {
    return _mm512_loadu_si512(p);
}

}  // namespace

__attribute__((target("avx512f,avx512bw,vpclmulqdq"))) uint32_t crc32_carryless_avx512(uint32_t crc,
                                                                                       std::span<const uint8_t> data) {
    const uint8_t* p = data.data();
    size_t n = data.size();
    if (n < 512) return crc32_carryless(crc, data);
    // The register enters as the first four bytes' mask; from then on the lanes
    // carry the message's remainder, finished from a zero register.
    __m512i x0 = _mm512_xor_si512(load(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(~crc))));
    __m512i x1 = load(p + 64), x2 = load(p + 128), x3 = load(p + 192);
    p += 256;
    n -= 256;
    const __m512i by16 = by(16);
    for (; n >= 256; n -= 256, p += 256) {
        x0 = _mm512_xor_si512(fold(x0, by16), load(p));
        x1 = _mm512_xor_si512(fold(x1, by16), load(p + 64));
        x2 = _mm512_xor_si512(fold(x2, by16), load(p + 128));
        x3 = _mm512_xor_si512(fold(x3, by16), load(p + 192));
    }
    const __m512i by4 = by(4);
    __m512i x = _mm512_xor_si512(fold(x0, by4), x1);
    x = _mm512_xor_si512(fold(x, by4), x2);
    x = _mm512_xor_si512(fold(x, by4), x3);
    // The register's four lanes into its last: lane k folded by 3 - k lanes.
    const __m512i into_last = _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm256_set_epi64x(static_cast<int64_t>(fold_high(2)), static_cast<int64_t>(fold_low(2)),
                                                 static_cast<int64_t>(fold_high(3)),
                                                 static_cast<int64_t>(fold_low(3)))),
        _mm256_set_epi64x(0, 0, static_cast<int64_t>(fold_high(1)), static_cast<int64_t>(fold_low(1))), 1);
    const __m512i folded = fold(x, into_last);
    alignas(64) std::array<uint8_t, 64> lanes{};
    _mm512_store_si512(lanes.data(), folded);
    __m128i last = _mm512_extracti32x4_epi32(x, 3);
    for (size_t k = 0; k < 3; ++k) {
        last = _mm_xor_si128(last, _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.data() + 16 * k)));
    }
    // The 16 bytes of remainder then the rest of the data: as the 128-bit form's
    // last steps, through the tables from a zero register.
    std::array<uint8_t, 16> remainder{};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(remainder.data()), last);
    const uint32_t folded_crc = formats::crc32_slices(~0u, remainder);
    return crc32_carryless(folded_crc, {p, n});
}
