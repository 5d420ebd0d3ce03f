// Fuzzes the library frame job with arbitrary library_raw_size values, input
// files of arbitrary length and content, white balance and frame size. Files
// are in memory; the colour library is the one built beside the executable.

#include <cstdint>
#include <vector>

#include "core/huemill_loader.h"
#include "fuzz/input_reader.h"
#include "host/fault_seam.h"
#include "host/files.h"
#include "huemill/huemill.h"
#include "platform/files.h"
#include "six_field/library_frame_job.h"

namespace {

// Sizes at the edges of what the job and the host accept.
constexpr int32_t kEdgeSizes[] = {-1,
                                  0,
                                  1,
                                  2,
                                  INT32_MIN,
                                  INT32_MAX,
                                  HUEM_RAW_FRAME_BYTES - 1,
                                  HUEM_RAW_FRAME_BYTES,
                                  HUEM_RAW_FRAME_BYTES + 1,
                                  int32_t{1} << 30,
                                  (int32_t{1} << 30) + 1};

// Sizes above this but within the host's largest block are folded below it:
// they take the same path (a block obtained, then a short read) and a
// zero-filled gigabyte per input would make the run crawl.
constexpr int32_t kFoldAbove = 1 << 22;

int32_t raw_size(fuzz::InputReader& in) {
    const uint8_t kind = in.u8();
    if (kind < 128) return HUEM_RAW_FRAME_BYTES + static_cast<int8_t>(in.u8());
    if (kind < 192) return in.pick(kEdgeSizes);
    int32_t v = in.i32();
    if (v > kFoldAbove && v <= (int32_t{1} << 30)) v = v % kFoldAbove;
    return v;
}

// A whole conversion costs about 0.3 s under the sanitizers and the fuzzer's
// comparison tracing, a refused one well under a millisecond, so only a few
// lengths let the job run to the end.
size_t file_length(fuzz::InputReader& in, int32_t raw) {
    const uint8_t kind = in.u8();
    const bool modest = raw > 0 && raw <= kFoldAbove;
    if (kind < 4 && modest) return static_cast<size_t>(raw);
    if (kind < 6 && modest) return static_cast<size_t>(raw) + 1 + in.u8();
    if (kind < 128 && modest) return static_cast<size_t>(raw) - 1 - in.u8() % static_cast<uint32_t>(raw);
    if (kind < 144) return HUEM_RAW_FRAME_BYTES;
    if (kind < 160) return 0;
    return in.u16();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool library_found = huemill_calls() != nullptr;
    if (!library_found) fuzz::fail("colour library not found beside the executable");

    fuzz::InputReader in(data, size);
    const int32_t raw = raw_size(in);
    const size_t length = file_length(in, raw);
    const uint8_t flags = in.u8();
    const int16_t white_balance = (flags & 1) != 0 ? in.i16() : static_cast<int16_t>(in.u8() % 3);
    const int16_t half_size = (flags & 2) != 0 ? in.i16() : static_cast<int16_t>((flags >> 2) & 1);
    const bool input_exists = (flags & 0xF0) != 0xF0;

    host::MemoryFiles files;
    if (input_exists) {
        std::vector<uint8_t>& contents = files["in"];
        contents.resize(length);
        fuzz::tile(contents, in.rest());
    }

    const host::Tally before = host::tally();
    host::use_memory_files(&files);
    const int16_t done = convert_library_frame("out", "in", raw, white_balance, half_size);
    host::use_memory_files(nullptr);
    if (host::tally().live_blocks != before.live_blocks) fuzz::fail("memory block left allocated");
    if (host::tally().live_files != before.live_files) fuzz::fail("file left open");

    // With no fault injected, the job fails exactly when its input is missing or short.
    const bool can_succeed = input_exists && raw > 0 && length >= static_cast<size_t>(raw);
    if (done != (can_succeed ? 1 : 0))
        fuzz::fail(can_succeed ? "job failed on a whole input" : "job succeeded on a short input");
    const auto out = files.find("out");
    if (done == 0) {
        if (out != files.end()) fuzz::fail("failed job wrote its output");
        return 0;
    }
    const size_t expected = 14 + (half_size == 0 ? 921640u : 230440u);
    if (out == files.end() || out->second.size() != expected) fuzz::fail("output missing or of the wrong size");
    return 0;
}
