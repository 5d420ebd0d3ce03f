// Deflate for PNG rows, made for speed: one pass finds repeats at distance 1
// and 3 and counts the symbols, a second writes them with a canonical Huffman
// code built from those counts, block by block. Both passes and the checksums
// run through the formats' kernel table (formats/kernels.h): portable forms in
// the compiler's vector types, x86 ones in formats/x86, the same bytes from all.

#include "formats/deflate.h"

#include "formats/deflate_bits.h"
#include "formats/deflate_repeats.h"
#include "formats/deflate_repeats_kernel.h"
#include "formats/kernels.h"
#include "platform/lanes.h"
#include "platform/thread_kept.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace formats {

using repeats_kernel::load_le64;
using repeats_kernel::repeat_starts;
using repeats_kernel::take_repeat;

namespace {

// Bytes of input per block: each block gets a code of its own, so the code
// follows the picture down its rows.
constexpr size_t kBlockBytes = size_t{1} << 17;
constexpr size_t kMaxMatch = kMaxRepeat;
constexpr size_t kStoredMax = 65535;
constexpr int kMaxBits = 15;
// Literal and length codes are kept to 14 bits, so that four literals (56 bits)
// go to the writer between flushes; what that costs is a rare symbol's bit.
constexpr int kMaxLitLenBits = 14;
constexpr int kMaxCodeLengthBits = 7;
constexpr size_t kEndOfBlock = 256;
constexpr size_t kLitLenSymbols = 286;
constexpr size_t kDistSymbols = 30;
constexpr size_t kCodeLengthSymbols = 19;

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The order in which a dynamic block's header gives the code length code's lengths.
constexpr std::array<uint8_t, kCodeLengthSymbols> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// The length symbol (less 257) of each match length 0 to 258 (0 to 2 unused).
constexpr std::array<uint8_t, kMaxMatch + 1> kLengthSymbol = [] {
    std::array<uint8_t, kMaxMatch + 1> table{};
    for (size_t s = 0; s < kLengthBase.size(); ++s) {
        for (size_t len = kLengthBase[s]; len < (s + 1 < kLengthBase.size() ? kLengthBase[s + 1] : 259u); ++len) {
            table[len] = static_cast<uint8_t>(s);
        }
    }
    table[kMaxMatch] = 28;  // 258 has a symbol of its own, not 227 + 31
    return table;
}();

}  // namespace

void find_repeats_reference(const uint8_t* data, size_t begin, size_t end, std::vector<Repeat>& repeats,
                            std::array<uint32_t, 256>& literals) {
    repeats.clear();
    literals.fill(0);
    for (size_t at = begin; at < end;) {
        const bool fits = at >= 3 && at + kMinRepeat <= end;
        const bool one = fits && repeat_starts(data, at, 1);
        const bool three = fits && repeat_starts(data, at, 3);
        if (one || three) {
            repeats.push_back(take_repeat(data, at, end, one, three));
            at += repeats.back().length;
        } else {
            ++literals[data[at++]];
        }
    }
}

void find_repeats(const uint8_t* data, size_t begin, size_t end, std::vector<Repeat>& repeats,
                  std::array<uint32_t, 256>& literals) {
    formats_kernels().find_repeats(data, begin, end, repeats, literals);
}

void find_repeats_lanes(const uint8_t* data, size_t begin, size_t end, std::vector<Repeat>& repeats,
                        std::array<uint32_t, 256>& literals) {
    repeats.clear();
    repeats_kernel::LiteralCounts counts{};
    repeats_kernel::Scan scan{std::max<size_t>(begin, 3), begin};
    repeats_kernel::scan_lanes(data, end, scan, repeats, counts);
    repeats_kernel::finish(data, end, scan, counts, literals);
}

namespace {

// A block's symbols: its repeats, in order, and the counts of every symbol.
struct BlockSymbols {
    std::vector<Repeat> matches;
    std::array<uint32_t, kLitLenSymbols> litlen{};
    std::array<uint32_t, kDistSymbols> dist{};
};

void find_symbols(const uint8_t* data, size_t begin, size_t end, BlockSymbols& block) {
    std::array<uint32_t, 256> literals{};
    find_repeats(data, begin, end, block.matches, literals);
    block.litlen.fill(0);
    block.dist.fill(0);
    std::copy(literals.begin(), literals.end(), block.litlen.begin());
    for (const Repeat& r : block.matches) {
        ++block.litlen[257 + kLengthSymbol[r.length]];
        ++block.dist[r.distance - 1];
    }
    ++block.litlen[kEndOfBlock];
}

// Code lengths for `counts`, at most max_bits long, forming a complete prefix
// code (at least two symbols get a code, as every reader accepts). Symbols are
// ordered by count, ties by symbol, so the lengths depend on the counts alone.
void code_lengths(std::span<const uint32_t> counts, int max_bits, std::span<uint8_t> lengths) {
    const size_t symbols = counts.size();
    std::fill(lengths.begin(), lengths.end(), uint8_t{0});
    // The symbols taking part as their count above their number: sorted as
    // numbers, rarest first and by symbol among equal counts.
    std::array<uint64_t, kLitLenSymbols> keys;  // 0..n-1 written
    size_t n = 0;
    for (size_t s = 0; s < symbols; ++s) {
        if (counts[s] != 0) keys[n++] = uint64_t{counts[s]} << 16 | s;
    }
    // Unused symbols with count 0 make up two where fewer are used.
    for (size_t s = 0; n < 2 && s < symbols; ++s) {
        if (counts[s] == 0) keys[n++] = s;
    }
    if (n <= 48) {
        std::sort(keys.begin(), keys.begin() + static_cast<long>(n));
    } else {
        // The keys' order is the symbols' (those of count 0 last, among
        // themselves in order): sorted stably by count, nine bits a pass.
        static_assert(kBlockBytes + 1 < size_t{1} << 18, "a count takes at most 18 bits");
        std::array<uint64_t, kLitLenSymbols> other;  // every entry written before it is read
        const auto pass = [n](const std::array<uint64_t, kLitLenSymbols>& from,
                              std::array<uint64_t, kLitLenSymbols>& to, unsigned shift) {
            std::array<uint16_t, 513> start{};
            for (size_t i = 0; i < n; ++i) ++start[(from[i] >> shift & 511) + 1];
            for (size_t b = 1; b < start.size(); ++b) start[b] = static_cast<uint16_t>(start[b] + start[b - 1]);
            for (size_t i = 0; i < n; ++i) to[start[from[i] >> shift & 511]++] = from[i];
        };
        pass(keys, other, 16);
        pass(other, keys, 25);
    }
    std::array<uint32_t, kLitLenSymbols> order;  // symbols taking part, rarest first; 0..n-1 written
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(keys[i] & 0xFFFF);

    // Huffman's tree by two queues: leaves 0..n-1 (rarest first), inner nodes
    // n..2n-2 made in order (each written before it is read).
    std::array<uint64_t, 2 * kLitLenSymbols> weight;
    std::array<uint16_t, 2 * kLitLenSymbols> parent;
    for (size_t i = 0; i < n; ++i) weight[i] = keys[i] >> 16;
    size_t leaf = 0, inner = n;
    const auto take = [&](size_t made) {
        // The lighter of the next leaf and the next inner node; a leaf on a tie.
        if (leaf < n && (inner >= made || weight[leaf] <= weight[inner])) return leaf++;
        return inner++;
    };
    for (size_t made = n; made < 2 * n - 1; ++made) {
        const size_t a = take(made);
        const size_t b = take(made);
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = static_cast<uint16_t>(made);
    }
    std::array<uint16_t, 2 * kLitLenSymbols> depth;  // from the root down, each after its parent
    depth[2 * n - 2] = 0;
    std::array<uint32_t, 64> per_length{};
    for (size_t i = 2 * n - 2; i-- > 0;) {
        depth[i] = static_cast<uint16_t>(depth[parent[i]] + 1);
        if (i < n) ++per_length[std::min<int>(depth[i], max_bits)];
    }
    // Codes cut to max_bits overfill the code space: each step takes a code off
    // the longest length and splits a shorter one in two, until it is exactly full.
    uint64_t used = 0;
    for (int len = 1; len <= max_bits; ++len) used += uint64_t{per_length[len]} << (max_bits - len);
    while (used > uint64_t{1} << max_bits) {
        --per_length[max_bits];
        for (int len = max_bits - 1; len > 0; --len) {
            if (per_length[len] != 0) {
                --per_length[len];
                per_length[len + 1] += 2;
                break;
            }
        }
        --used;
    }
    // The shortest codes to the commonest symbols.
    size_t next = n;
    for (int len = 1; len <= max_bits; ++len) {
        for (uint32_t c = 0; c < per_length[len]; ++c) lengths[order[--next]] = static_cast<uint8_t>(len);
    }
}

// Each byte with its bits in the other order.
constexpr std::array<uint8_t, 256> kReversedByte = [] {
    std::array<uint8_t, 256> table{};
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t r = 0;
        for (int b = 0; b < 8; ++b) r |= (v >> b & 1) << (7 - b);
        table[v] = static_cast<uint8_t>(r);
    }
    return table;
}();

// Canonical codes for the lengths, bit-reversed for the stream's order (first bit lowest).
void canonical_codes(std::span<const uint8_t> lengths, std::span<uint16_t> codes) {
    std::array<uint16_t, kMaxBits + 2> count{}, next{};
    for (const uint8_t len : lengths) ++count[len];
    count[0] = 0;
    uint32_t code = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = static_cast<uint16_t>(code);
    }
    for (size_t s = 0; s < lengths.size(); ++s) {
        const int len = lengths[s];
        if (len == 0) continue;
        // The code's 16 bits reversed byte by byte, then its len bits brought down.
        const uint32_t c = next[len]++;
        const uint32_t reversed = uint32_t{kReversedByte[c & 0xFF]} << 8 | kReversedByte[c >> 8];
        codes[s] = static_cast<uint16_t>(reversed >> (16 - len));
    }
}

// The code length sequence of a dynamic block's header, run-length coded:
// each entry a symbol (0 to 18) and its extra bits' value.
struct CodeLengthRun {
    uint8_t symbol;
    uint8_t extra;
};

size_t run_length_code(std::span<const uint8_t> lengths, std::span<CodeLengthRun> runs) {
    size_t n = 0;
    for (size_t i = 0; i < lengths.size();) {
        const uint8_t len = lengths[i];
        size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == len) ++run;
        i += run;
        if (len == 0) {
            for (; run >= 11; run -= std::min<size_t>(run, 138)) {
                runs[n++] = {18, static_cast<uint8_t>(std::min<size_t>(run, 138) - 11)};
            }
            if (run >= 3) {
                runs[n++] = {17, static_cast<uint8_t>(run - 3)};
                run = 0;
            }
        } else {
            runs[n++] = {len, 0};
            --run;
            for (; run >= 3; run -= std::min<size_t>(run, 6)) {
                runs[n++] = {16, static_cast<uint8_t>(std::min<size_t>(run, 6) - 3)};
            }
        }
        for (; run > 0; --run) runs[n++] = {len, 0};
    }
    return n;
}

constexpr std::array<uint8_t, kCodeLengthSymbols> kCodeLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                      0, 0, 0, 0, 0, 0, 2, 3, 7};

// A block's codes and its dynamic header, with the block's size in bits.
struct BlockCode {
    std::array<uint8_t, kLitLenSymbols + kDistSymbols> lengths{};  // literal/length, then distance
    std::array<uint16_t, kLitLenSymbols> litlen_code{};
    std::array<uint16_t, kDistSymbols> dist_code{};
    std::array<uint8_t, kCodeLengthSymbols> cl_lengths{};
    std::array<uint16_t, kCodeLengthSymbols> cl_code{};
    std::array<CodeLengthRun, kLitLenSymbols + kDistSymbols> runs{};
    size_t run_count = 0;
    size_t hlit = 0, hdist = 0, hclen = 0;
    uint64_t bits = 0;  // the whole block, its 3-bit block header included
};

void make_code(const BlockSymbols& symbols, BlockCode& code) {
    const std::span<uint8_t> litlen_lengths(code.lengths.data(), kLitLenSymbols);
    const std::span<uint8_t> dist_lengths(code.lengths.data() + kLitLenSymbols, kDistSymbols);
    code_lengths(symbols.litlen, kMaxLitLenBits, litlen_lengths);
    code_lengths(symbols.dist, kMaxBits, dist_lengths);
    canonical_codes(litlen_lengths, code.litlen_code);
    canonical_codes(dist_lengths, code.dist_code);
    code.hlit = kLitLenSymbols;
    while (code.hlit > 257 && litlen_lengths[code.hlit - 1] == 0) --code.hlit;
    code.hdist = kDistSymbols;
    while (code.hdist > 1 && dist_lengths[code.hdist - 1] == 0) --code.hdist;
    // The two length lists are run-length coded as one sequence.
    std::array<uint8_t, kLitLenSymbols + kDistSymbols> sequence{};
    std::copy_n(litlen_lengths.begin(), code.hlit, sequence.begin());
    std::copy_n(dist_lengths.begin(), code.hdist, sequence.begin() + static_cast<long>(code.hlit));
    code.run_count = run_length_code(std::span(sequence).first(code.hlit + code.hdist), code.runs);
    std::array<uint32_t, kCodeLengthSymbols> cl_counts{};
    for (size_t i = 0; i < code.run_count; ++i) ++cl_counts[code.runs[i].symbol];
    code_lengths(cl_counts, kMaxCodeLengthBits, code.cl_lengths);
    canonical_codes(code.cl_lengths, code.cl_code);
    code.hclen = kCodeLengthSymbols;
    while (code.hclen > 4 && code.cl_lengths[kCodeLengthOrder[code.hclen - 1]] == 0) --code.hclen;

    uint64_t bits = 3 + 5 + 5 + 4 + 3 * code.hclen;
    for (size_t s = 0; s < kCodeLengthSymbols; ++s) {
        bits += uint64_t{cl_counts[s]} * (code.cl_lengths[s] + kCodeLengthExtra[s]);
    }
    for (size_t s = 0; s < kLitLenSymbols; ++s) {
        const unsigned extra = s > kEndOfBlock ? kLengthExtra[s - 257] : 0;
        bits += uint64_t{symbols.litlen[s]} * (litlen_lengths[s] + extra);
    }
    for (size_t s = 0; s < kDistSymbols; ++s) bits += uint64_t{symbols.dist[s]} * dist_lengths[s];
    code.bits = bits;
}

void write_dynamic_block(BitWriter& w, const uint8_t* data, size_t begin, size_t end, const BlockSymbols& symbols,
                         const BlockCode& code, bool last) {
    w.put(last ? 1 : 0, 1);
    w.put(2, 2);
    w.put(code.hlit - 257, 5);
    w.put(code.hdist - 1, 5);
    w.put(code.hclen - 4, 4);
    w.flush();
    for (size_t i = 0; i < code.hclen; ++i) {
        w.put(code.cl_lengths[kCodeLengthOrder[i]], 3);
        w.flush();
    }
    for (size_t i = 0; i < code.run_count; ++i) {
        const CodeLengthRun run = code.runs[i];
        w.put(code.cl_code[run.symbol], code.cl_lengths[run.symbol]);
        w.put(run.extra, kCodeLengthExtra[run.symbol]);
        w.flush();
    }

    LiteralCodes literals;  // every entry set below
    set_literal_codes(literals, code.litlen_code.data(), code.lengths.data());
    const auto put_literals = formats_kernels().put_literals;
    // Each match length as its symbol's code followed by its extra bits, its bit count above bit 24.
    std::array<uint32_t, kMaxMatch + 1> length_bits{};
    for (size_t len = 3; len <= kMaxMatch; ++len) {
        const int s = kLengthSymbol[len];
        const unsigned huff = code.lengths[257 + s];
        length_bits[len] =
            (code.litlen_code[257 + s] | (uint32_t{static_cast<uint32_t>(len) - kLengthBase[s]} << huff)) |
            (huff + kLengthExtra[s]) << 24;
    }
    size_t at = begin;
    for (const Repeat& m : symbols.matches) {
        put_literals(w, literals, data + at, m.at - at);
        const uint32_t lb = length_bits[m.length];
        w.put(lb & 0xFFFFFF, lb >> 24);
        w.put(code.dist_code[m.distance - 1], code.lengths[kLitLenSymbols + m.distance - 1]);
        w.flush();
        at = m.at + m.length;
    }
    put_literals(w, literals, data + at, end - at);
    w.put(code.litlen_code[kEndOfBlock], code.lengths[kEndOfBlock]);
    w.flush();
}

}  // namespace

void set_literal_codes(LiteralCodes& codes, const uint16_t* code, const uint8_t* length) {
    for (size_t s = 0; s < 256; ++s) {
        codes.packed[s] = uint32_t{code[s]} | uint32_t{length[s]} << 16;
        codes.code_low[s] = static_cast<uint8_t>(code[s]);
        codes.code_high[s] = static_cast<uint8_t>(code[s] >> 8);
        codes.length[s] = length[s];
    }
}

void put_literals_reference(BitWriter& w, const LiteralCodes& codes, const uint8_t* p, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        w.put(uint32_t{codes.code_low[p[k]]} | uint32_t{codes.code_high[p[k]]} << 8, codes.length[p[k]]);
        w.flush();
    }
    w.flush();
}

void put_literals_lanes(BitWriter& writer, const LiteralCodes& codes, const uint8_t* p, size_t n) {
    BitWriter w = writer;  // in registers: no store through w.out reaches it
    const std::array<uint32_t, 256>& literal = codes.packed;
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        // Four codes joined in pairs apart from the writer's state, then put as one.
        const uint32_t a = literal[p[k]], b = literal[p[k + 1]], c = literal[p[k + 2]], d = literal[p[k + 3]];
        const uint32_t ab_bits = (a >> 16) + (b >> 16), cd_bits = (c >> 16) + (d >> 16);
        const uint64_t ab = uint64_t{a & 0xFFFF} | uint64_t{b & 0xFFFF} << (a >> 16);
        const uint64_t cd = uint64_t{c & 0xFFFF} | uint64_t{d & 0xFFFF} << (c >> 16);
        w.put(ab | cd << ab_bits, ab_bits + cd_bits);
        w.flush();
    }
    for (; k < n; ++k) w.put(literal[p[k]] & 0xFFFF, literal[p[k]] >> 16);
    w.flush();
    writer = w;
}

namespace {

uint64_t stored_bits(size_t n) {
    const size_t pieces = std::max<size_t>(1, (n + kStoredMax - 1) / kStoredMax);
    return pieces * (3 + 7 + 32) + 8 * uint64_t{n};
}

void write_stored_block(BitWriter& w, const uint8_t* data, size_t n, bool last) {
    do {
        const size_t piece = std::min(n, kStoredMax);
        n -= piece;
        w.put(last && n == 0 ? 1 : 0, 1);
        w.put(0, 2);
        w.align();
        const std::array<uint8_t, 4> header = {static_cast<uint8_t>(piece), static_cast<uint8_t>(piece >> 8),
                                               static_cast<uint8_t>(~piece), static_cast<uint8_t>(~piece >> 8)};
        std::memcpy(w.out, header.data(), header.size());
        if (piece != 0) std::memcpy(w.out + header.size(), data, piece);  // empty input: data may be null
        w.out += header.size() + piece;
        data += piece;
    } while (n > 0);
}

// Each thread keeps its block's symbols from block to block and frame to frame.
struct Scratch {
    BlockSymbols symbols;
    BlockCode code;
};

}  // namespace

void zlib_compress(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
    Scratch& scratch = platform::thread_kept<Scratch>();
    const size_t blocks = std::max<size_t>(1, (data.size() + kBlockBytes - 1) / kBlockBytes);
    // The output grows a block at a time, so that what the vector zero-fills
    // is about the stream and not the data: room for the block in stored
    // pieces (at most 6 bytes more each), the trailer's 5 bytes and the
    // writer's 8-byte stores, with a few to spare.
    const auto room = [&](BitWriter& w, size_t n) {
        const auto at = static_cast<size_t>(w.out - out.data());
        const size_t need = at + n + (n / kStoredMax + 2) * 6 + 5 + 8 + 8;
        if (out.size() < need) out.resize(need);
        w.out = out.data() + at;
    };
    const size_t start = out.size();
    out.resize(start + 2);
    // CMF: deflate with a 32 KiB window; FLG: the fastest level, check bits making CMF*256+FLG a multiple of 31.
    out[start] = 0x78;
    out[start + 1] = 0x01;
    BitWriter w{out.data() + start + 2};
    const uint8_t* bytes = data.data();
    for (size_t b = 0; b < blocks; ++b) {
        const size_t begin = b * kBlockBytes;
        const size_t end = std::min(data.size(), begin + kBlockBytes);
        const bool last = b + 1 == blocks;
        room(w, end - begin);
        if (end - begin < 16) {
            // Too few bytes to gain from a code of their own.
            write_stored_block(w, bytes + begin, end - begin, last);
            continue;
        }
        find_symbols(bytes, begin, end, scratch.symbols);
        make_code(scratch.symbols, scratch.code);
        if (scratch.code.bits < stored_bits(end - begin)) {
            write_dynamic_block(w, bytes, begin, end, scratch.symbols, scratch.code, last);
        } else {
            write_stored_block(w, bytes + begin, end - begin, last);
        }
    }
    w.align();
    const uint32_t check = adler32(1, data);
    for (int shift = 24; shift >= 0; shift -= 8) *w.out++ = static_cast<uint8_t>(check >> shift);
    out.resize(static_cast<size_t>(w.out - out.data()));
}

uint32_t adler32(uint32_t adler, std::span<const uint8_t> data) { return formats_kernels().adler32(adler, data); }

uint32_t adler32_reference(uint32_t adler, std::span<const uint8_t> data) {
    constexpr uint32_t kModulus = 65521;
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    for (const uint8_t byte : data) {
        a = (a + byte) % kModulus;
        b = (b + a) % kModulus;
    }
    return b << 16 | a;
}

uint32_t adler32_lanes(uint32_t adler, std::span<const uint8_t> data) {
    constexpr uint64_t kModulus = 65521;
    // Vectors of one register only, which every build keeps in registers: a
    // row of 16 bytes as eight 16-bit lanes, lane k the bytes 2k and 2k + 1.
    using Words = Lanes<uint16_t, 8>;
    using Sums = Lanes<uint32_t, 4>;
    constexpr unsigned kFirstByte = std::endian::native == std::endian::little ? 0 : 8;
    uint64_t a = adler & 0xFFFF, b = adler >> 16;
    const uint8_t* p = data.data();
    size_t n = data.size();
    // Sixteen columns of bytes, 16 rows to a group and up to 16 groups to a
    // reduction. Over L bytes, b gains L times a and each byte as many times as
    // bytes follow it, itself included: for the byte of row i and column j, 16
    // for each row from i on, less j. The running column sums, summed again
    // after every row, give the first part; the columns' sums the second.
    while (n >= 256) {
        const size_t groups = std::min<size_t>(n / 256, 16);
        // Lane q of sums[r] holds column 4q + r.
        std::array<Sums, 4> columns{}, prefixes{};
        // The 16-bit lanes 2q and 2q + 1 of `w` as two vectors of 32-bit lanes.
        const auto widen = [](const Words& w, Sums& even, Sums& odd) {
            Sums pairs;
            std::memcpy(&pairs, &w, sizeof pairs);
            even = pairs >> kFirstOfPair & 0xFFFF;
            odd = pairs >> kSecondOfPair & 0xFFFF;
        };
        for (size_t g = 0; g < groups; ++g) {
            // Columns 2k (first) and 2k + 1 (second): at most 16 x 255, and 136 x 255 summed again.
            Words first{}, second{}, first_prefix{}, second_prefix{};
            for (size_t row = 0; row < 16; ++row, p += 16) {
                Words x;
                load_lanes(x, p);
                first += x >> kFirstByte & 0xFF;
                second += x >> (8 - kFirstByte) & 0xFF;
                first_prefix += first;
                second_prefix += second;
            }
            std::array<Sums, 4> column{}, prefix{};
            widen(first, column[0], column[2]);
            widen(second, column[1], column[3]);
            widen(first_prefix, prefix[0], prefix[2]);
            widen(second_prefix, prefix[1], prefix[3]);
            for (size_t r = 0; r < 4; ++r) {
                prefixes[r] += prefix[r] + 16 * columns[r];
                columns[r] += column[r];
            }
        }
        uint64_t sum = 0, later = 0, weighted = 0;
        for (size_t r = 0; r < 4; ++r) {
            std::array<uint32_t, 4> column_sums{}, prefix_sums{};
            store_lanes(column_sums.data(), columns[r]);
            store_lanes(prefix_sums.data(), prefixes[r]);
            for (size_t q = 0; q < 4; ++q) {
                sum += column_sums[q];
                later += prefix_sums[q];
                weighted += (4 * q + r) * column_sums[q];
            }
        }
        const uint64_t length = 256 * groups;
        b = (b + length * a + 16 * later - weighted) % kModulus;
        a = (a + sum) % kModulus;
        n -= length;
    }
    for (; n > 0; --n, ++p) {
        a += *p;
        b += a;
    }
    return static_cast<uint32_t>(b % kModulus << 16 | a % kModulus);
}

namespace {

// Slicing by sixteen: table k gives a byte's CRC advanced by k more zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 16> kCrcTables = [] {
    std::array<std::array<uint32_t, 256>, 16> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (size_t k = 1; k < t.size(); ++k) {
        for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
}();

}  // namespace

uint32_t crc32_reference(uint32_t crc, std::span<const uint8_t> data) {
    uint32_t c = ~crc;
    for (const uint8_t b : data) c = kCrcTables[0][(c ^ b) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t crc32(uint32_t crc, std::span<const uint8_t> data) { return formats_kernels().crc32(crc, data); }

uint32_t crc32_slices(uint32_t crc, std::span<const uint8_t> data) {
    const auto& t = kCrcTables;
    uint32_t c = ~crc;
    const uint8_t* p = data.data();
    size_t n = data.size();
    for (; n >= 16; n -= 16, p += 16) {
        const uint64_t v0 = load_le64(p), v1 = load_le64(p + 8);
        const uint32_t w0 = c ^ static_cast<uint32_t>(v0);
        const auto w1 = static_cast<uint32_t>(v0 >> 32), w2 = static_cast<uint32_t>(v1),
                   w3 = static_cast<uint32_t>(v1 >> 32);
        c = t[15][w0 & 0xFF] ^ t[14][w0 >> 8 & 0xFF] ^ t[13][w0 >> 16 & 0xFF] ^ t[12][w0 >> 24] ^ t[11][w1 & 0xFF] ^
            t[10][w1 >> 8 & 0xFF] ^ t[9][w1 >> 16 & 0xFF] ^ t[8][w1 >> 24] ^ t[7][w2 & 0xFF] ^ t[6][w2 >> 8 & 0xFF] ^
            t[5][w2 >> 16 & 0xFF] ^ t[4][w2 >> 24] ^ t[3][w3 & 0xFF] ^ t[2][w3 >> 8 & 0xFF] ^ t[1][w3 >> 16 & 0xFF] ^
            t[0][w3 >> 24];
    }
    for (; n > 0; --n, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace formats
