// Deflate's literals for CPUs with AVX-512 and its byte permutes (VBMI), 64 a
// step: their codes and lengths looked up in registers, joined in the lanes
// two, four and, where they fit, eight at a time, so that the writer takes one
// put for eight literals (four where eight would pass its 56 bits).

#include "vga/x86/avx512_intrinsics.h"

#include <array>

#include "formats/deflate_bits.h"
#include "formats/x86/x86_kernels.h"

namespace {

// Code bytes to 16-bit codes in order: word i of the first half from byte i
// of the low and of the high codes (indices 0 and 64 on), of the second half
// from byte 32 + i.
constexpr std::array<uint8_t, 64> word_order(size_t from) {
    std::array<uint8_t, 64> order{};
    for (size_t i = 0; i < 32; ++i) {
        order[2 * i] = static_cast<uint8_t>(from + i);
        order[2 * i + 1] = static_cast<uint8_t>(64 + from + i);
    }
    return order;
}
constexpr std::array<uint8_t, 64> kFirstWords = word_order(0), kSecondWords = word_order(32);

// A 256-entry byte table in four registers.
struct ByteTable {
    __m512i part[4];
};

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline ByteTable byte_table(const uint8_t* t) {
    return {
        {_mm512_loadu_si512(t), _mm512_loadu_si512(t + 64), _mm512_loadu_si512(t + 128), _mm512_loadu_si512(t + 192)}};
}

// t[x] for each byte x: the low seven bits pick within a pair of parts, the top one the pair.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i look_up(const ByteTable& t, __m512i x) {
    const __m512i low = _mm512_permutex2var_epi8(t.part[0], x, t.part[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.part[2], x, t.part[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

// Codes of 16 bits (in order) and their lengths joined in pairs, then in fours:
// each 64-bit lane the codes of four literals in turn, first lowest, and the
// lane's length.
struct Joined {
    __m512i codes;
    __m512i lengths;
};

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline Joined join_fours(__m512i codes, __m512i lengths) {
    const __m512i low16 = _mm512_set1_epi32(0xFFFF), low32 = _mm512_set1_epi64(0xFFFFFFFF);
    const __m512i pairs =
        _mm512_or_si512(_mm512_and_si512(codes, low16),
                        _mm512_sllv_epi32(_mm512_srli_epi32(codes, 16), _mm512_and_si512(lengths, low16)));
    const __m512i pair_lengths = _mm512_madd_epi16(lengths, _mm512_set1_epi16(1));
    const __m512i first = _mm512_and_si512(pair_lengths, low32);
    return {_mm512_or_si512(_mm512_and_si512(pairs, low32), _mm512_sllv_epi64(_mm512_srli_epi64(pairs, 32), first)),
            _mm512_add_epi64(first, _mm512_srli_epi64(pair_lengths, 32))};
}

}  // namespace

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void put_literals_avx512vbmi(formats::BitWriter& writer,
                                                                                    const formats::LiteralCodes& codes,
                                                                                    const uint8_t* p, size_t n) {
    if (n < 16) {
        formats::put_literals_lanes(writer, codes, p, n);
        return;
    }
    formats::BitWriter w = writer;  // in registers: no store through w.out reaches it
    const ByteTable low = byte_table(codes.code_low.data()), high = byte_table(codes.code_high.data());
    const ByteTable length = byte_table(codes.length.data());
    const __m512i first_words = _mm512_loadu_si512(kFirstWords.data());
    const __m512i second_words = _mm512_loadu_si512(kSecondWords.data());
    const __m512i fit = _mm512_set1_epi64(56);
    alignas(64) std::array<uint64_t, 16> lane_codes{}, lane_lengths{};
    for (size_t k = 0; k < n; k += 64) {
        // Past the run the lanes hold an empty code: they put no bits.
        const __mmask64 in_run = n - k >= 64 ? ~__mmask64{0} : (__mmask64{1} << (n - k)) - 1;
        const __m512i x = _mm512_maskz_loadu_epi8(in_run, p + k);
        const __m512i lengths = _mm512_maskz_mov_epi8(in_run, look_up(length, x));
        const __m512i code_low = _mm512_maskz_mov_epi8(in_run, look_up(low, x));
        const __m512i code_high = _mm512_maskz_mov_epi8(in_run, look_up(high, x));
        const Joined a = join_fours(_mm512_permutex2var_epi8(code_low, first_words, code_high),
                                    _mm512_cvtepu8_epi16(_mm512_castsi512_si256(lengths)));
        const Joined b = join_fours(_mm512_permutex2var_epi8(code_low, second_words, code_high),
                                    _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(lengths, 1)));
        // Eights: each even lane with the odd one after it, where their lengths stay within 56.
        const __m512i a_eights = _mm512_add_epi64(a.lengths, _mm512_bsrli_epi128(a.lengths, 8));
        const __m512i b_eights = _mm512_add_epi64(b.lengths, _mm512_bsrli_epi128(b.lengths, 8));
        const __mmask8 too_long = _mm512_cmpgt_epu64_mask(a_eights, fit) | _mm512_cmpgt_epu64_mask(b_eights, fit);
        if ((too_long & 0x55) == 0) {
            _mm512_store_si512(lane_codes.data(),
                               _mm512_or_si512(a.codes, _mm512_sllv_epi64(_mm512_bsrli_epi128(a.codes, 8), a.lengths)));
            _mm512_store_si512(lane_codes.data() + 8,
                               _mm512_or_si512(b.codes, _mm512_sllv_epi64(_mm512_bsrli_epi128(b.codes, 8), b.lengths)));
            _mm512_store_si512(lane_lengths.data(), a_eights);
            _mm512_store_si512(lane_lengths.data() + 8, b_eights);
            for (size_t lane = 0; lane < 16; lane += 2) {
                w.put(lane_codes[lane], static_cast<unsigned>(lane_lengths[lane]));
                w.flush();
            }
        } else {
            _mm512_store_si512(lane_codes.data(), a.codes);
            _mm512_store_si512(lane_codes.data() + 8, b.codes);
            _mm512_store_si512(lane_lengths.data(), a.lengths);
            _mm512_store_si512(lane_lengths.data() + 8, b.lengths);
            for (size_t lane = 0; lane < 16; ++lane) {
                w.put(lane_codes[lane], static_cast<unsigned>(lane_lengths[lane]));
                w.flush();
            }
        }
    }
    writer = w;
}
