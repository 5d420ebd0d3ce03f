// Fuzzes the library's deflate: the input, stretched to a chosen length by
// repeating it (so that long runs, block edges and stored blocks are reached
// from small inputs), must come back unchanged through zlib's inflate, and the
// search for repeats must find at every kernel level what its readable twin
// finds.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <vector>

#include "formats/deflate.h"
#include "formats/deflate_repeats.h"
#include "formats/kernels.h"
#include "fuzz/input_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    // Up to 4 MiB, so that several blocks and their edges are met.
    const size_t length = in.u32() % (size_t{4} << 20);
    const size_t begin = in.u16();
    std::vector<uint8_t> bytes(length);
    fuzz::tile(bytes, in.rest());

    std::vector<uint8_t> stream;
    formats::zlib_compress(bytes, stream);
    std::vector<uint8_t> back(length + 1);
    uLongf back_size = back.size();
    if (uncompress(back.data(), &back_size, stream.data(), stream.size()) != Z_OK) fuzz::fail("stream not inflated");
    back.resize(back_size);
    if (back != bytes) fuzz::fail("inflated bytes differ");

    // The search on a window of at most 64 KiB, from an arbitrary start.
    const size_t end = length < begin + 65536 ? length : begin + 65536;
    if (begin <= end) {
        std::vector<formats::Repeat> fast, plain;
        std::array<uint32_t, 256> fast_literals{}, plain_literals{};
        formats::find_repeats_reference(bytes.data(), begin, end, plain, plain_literals);
        for (const KernelLevel level : kernel_levels()) {
            formats_kernels_up_to(level).find_repeats(bytes.data(), begin, end, fast, fast_literals);
            if (fast != plain || fast_literals != plain_literals) fuzz::fail("repeat search differs from its twin");
        }
    }
    return 0;
}
