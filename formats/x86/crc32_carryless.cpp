// The CRC-32 by carry-less multiplication: four 16-byte lanes are folded
// forward 64 bytes a step, then into one lane, and the last 16 bytes and the
// tail go through the sliced tables from a zero register.

#include <immintrin.h>

#include <array>

#include "formats/deflate.h"
#include "formats/x86/crc32_fold.h"
#include "formats/x86/x86_kernels.h"

namespace {

using formats::crc32_fold_constant;

// A lane's low half is folded by the longer distance: 4 x 128 bits (+32 and
// -32 for the reflected halves), and 128 bits to fold one lane into the next.
constexpr uint64_t kFold4Low = crc32_fold_constant(4 * 128 + 32), kFold4High = crc32_fold_constant(4 * 128 - 32);
constexpr uint64_t kFold1Low = crc32_fold_constant(128 + 32), kFold1High = crc32_fold_constant(128 - 32);
static_assert(kFold1Low == 0x1751997d0 && kFold1High == 0x0ccaa009e, "the reflected folding constants");

__attribute__((target("pclmul,sse4.1"))) __m128i fold(__m128i lane, __m128i constants) {
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00), _mm_clmulepi64_si128(lane, constants, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

__attribute__((target("pclmul,sse4.1"))) uint32_t crc32_carryless(uint32_t crc, std::span<const uint8_t> data) {
    const uint8_t* p = data.data();
    size_t n = data.size();
    if (n < 128) return formats::crc32_slices(crc, data);
    // The register enters as the first four bytes' mask; from then on the lanes
    // carry the message's remainder and the tables finish from a zero register.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    n -= 64;
    const __m128i by4 = _mm_set_epi64x(static_cast<int64_t>(kFold4High), static_cast<int64_t>(kFold4Low));
    for (; n >= 64; n -= 64, p += 64) {
        x0 = _mm_xor_si128(fold(x0, by4), load(p));
        x1 = _mm_xor_si128(fold(x1, by4), load(p + 16));
        x2 = _mm_xor_si128(fold(x2, by4), load(p + 32));
        x3 = _mm_xor_si128(fold(x3, by4), load(p + 48));
    }
    const __m128i by1 = _mm_set_epi64x(static_cast<int64_t>(kFold1High), static_cast<int64_t>(kFold1Low));
    __m128i x = _mm_xor_si128(fold(x0, by1), x1);
    x = _mm_xor_si128(fold(x, by1), x2);
    x = _mm_xor_si128(fold(x, by1), x3);
    for (; n >= 16; n -= 16, p += 16) x = _mm_xor_si128(fold(x, by1), load(p));
    std::array<uint8_t, 16> last{};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last.data()), x);
    // crc32_slices takes and gives the complemented register: ~0 starts from zero.
    const uint32_t folded = formats::crc32_slices(~0u, last);
    return formats::crc32_slices(folded, {p, n});
}
