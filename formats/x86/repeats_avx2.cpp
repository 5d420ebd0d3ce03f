// Deflate's repeat search for CPUs with AVX2, 32 starting places a step: one
// comparison per distance gives a bit for each byte equal to the one before
// it, and a repeat starts where six such bits follow each other. (In 512-bit
// lanes, 64 places a step, it was slower on the AMD EPYC measured.)

#include <immintrin.h>

#include "formats/deflate_repeats_kernel.h"
#include "formats/x86/x86_kernels.h"

namespace {

// Bit j set where p[j] == p[j - distance], for j from 0 to 31.
__attribute__((target("avx2"))) inline uint32_t equal_bits32(const uint8_t* p, size_t distance) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i back = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - distance));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, back)));
}

// The same for j from 0 to 63.
__attribute__((target("avx2"))) inline uint64_t equal_bits(const uint8_t* p, size_t distance) {
    return uint64_t{equal_bits32(p + 32, distance)} << 32 | equal_bits32(p, distance);
}

// How far data[at...] repeats data[at - distance...], at most `limit` bytes:
// 32 bytes a step, the rest 8 at a time.
__attribute__((target("avx2"))) inline size_t match_length(const uint8_t* data, size_t at, size_t distance,
                                                           size_t limit) {
    size_t n = 0;
    for (; n + 32 <= limit; n += 32) {
        const uint32_t equal = equal_bits32(data + at + n, distance);
        if (equal != 0xFFFFFFFFu) return n + static_cast<size_t>(std::countr_one(equal));
    }
    return n + formats::repeats_kernel::match_length(data, at + n, distance, limit - n);
}

}  // namespace

__attribute__((target("avx2"))) void find_repeats_avx2(const uint8_t* data, size_t begin, size_t end,
                                                       std::vector<formats::Repeat>& repeats,
                                                       std::array<uint32_t, 256>& literals) {
    namespace kernel = formats::repeats_kernel;
    repeats.clear();
    kernel::LiteralCounts counts{};
    kernel::Scan scan{std::max<size_t>(begin, 3), begin};
    // The places at..at + 31, from the bytes up to at + 63: bit k where bits k to k + 5 are set.
    while (scan.at + 64 <= end) {
        const uint64_t equal1 = equal_bits(data + scan.at, 1), equal3 = equal_bits(data + scan.at, 3);
        const uint64_t two1 = equal1 & equal1 >> 1, two3 = equal3 & equal3 >> 1;
        const uint64_t one = static_cast<uint32_t>(two1 & two1 >> 2 & two1 >> 4);
        const uint64_t three = static_cast<uint32_t>(two3 & two3 >> 2 & two3 >> 4);
        if ((one | three) == 0) {
            scan.at += 32;
            continue;
        }
        const auto k = static_cast<unsigned>(std::countr_zero(one | three));
        const size_t from = scan.at + k, limit = std::min(formats::kMaxRepeat, end - from);
        kernel::take_lengths(data, scan, from, (one >> k & 1) != 0 ? match_length(data, from, 1, limit) : 0,
                             (three >> k & 1) != 0 ? match_length(data, from, 3, limit) : 0, repeats, counts);
    }
    kernel::scan_lanes(data, end, scan, repeats, counts);
    kernel::finish(data, end, scan, counts, literals);
}
