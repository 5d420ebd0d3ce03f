// Fuzzes the packed-picture operations: resample with arbitrary rectangles,
// targets and modes; convolution with arbitrary kernels, masks, divisors, biases
// and thresholds; the sharpen presets; and fitting into the output frame.
// Every picture is a block of exactly its size, so ASan sees its end. Each
// operation also runs in its readable form on a copy of the same input, and both
// must give the same result and the same bytes.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "fuzz/input_reader.h"
#include "geometry/convolve.h"
#include "geometry/dib.h"
#include "geometry/fit_frame.h"
#include "geometry/resample.h"
#include "host/fault_seam.h"
#include "host/memory.h"
#include "host_library/geometry_blocks.h"

namespace {

constexpr int16_t kMaxTargetWidth = 2729;
constexpr uint32_t kFrameBlockBytes = 922664;  // what the library job hands over
constexpr uint32_t kMinFrameBytes = kDibHeaderBytes + 640 * 480 * 3;

// How a picture deviates from a well-formed one; every flaw must be refused.
enum class Flaw { none, short_span, bit_count, top_down };

struct Picture {
    GlobalBlock block;
    std::span<uint8_t> view;  // what the operation is given
};

Picture make_picture(int16_t w, int16_t h, bool size_image_zero, Flaw flaw, std::span<const uint8_t> pixels) {
    const uint32_t image = uint32_t{dib_stride(w, 24)} * static_cast<uint32_t>(h);
    Picture p{GlobalBlock(kDibHeaderBytes + image), {}};
    if (!p.block) fuzz::fail("picture block not obtained");
    BitmapInfoHeader header;
    header.biWidth = w;
    header.biHeight = flaw == Flaw::top_down ? -h : h;
    header.biBitCount = flaw == Flaw::bit_count ? 32 : 24;
    header.biSizeImage = size_image_zero ? 0 : image;
    write_dib_header(p.block.bytes(), header);
    fuzz::tile(p.block.bytes().subspan(kDibHeaderBytes), pixels);
    p.view = p.block.bytes();
    if (flaw == Flaw::short_span) p.view = p.view.first(p.view.size() - 1);
    return p;
}

// A copy of the picture's block with a view of the same length, for the readable form.
Picture twin_of(const Picture& p) {
    Picture t{GlobalBlock(p.block.size()), {}};
    if (!t.block) fuzz::fail("picture block not obtained");
    std::memcpy(t.block.data(), p.block.data(), p.block.size());
    t.view = t.block.bytes().first(p.view.size());
    return t;
}

// Stops at the first differing byte, so the report names it.
void require_same_bytes(std::span<const uint8_t> got, std::span<const uint8_t> want, const char* what) {
    if (got.size() != want.size()) {
        std::fprintf(stderr, "%s: %zu bytes, readable form %zu\n", what, got.size(), want.size());
        fuzz::fail(what);
    }
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            std::fprintf(stderr, "%s: byte %zu of %zu: %u, readable form %u\n", what, i, got.size(), got[i], want[i]);
            fuzz::fail(what);
        }
    }
}

// What an operation handed back: its input, nothing, or a block of its own.
enum class Outcome { input, nothing, own };

Outcome outcome(std::span<const uint8_t> out, std::span<const uint8_t> input) {
    if (out.data() == input.data()) return Outcome::input;
    return out.empty() ? Outcome::nothing : Outcome::own;
}

Flaw pick_flaw(uint8_t b) {
    if (b < 232) return Flaw::none;
    return static_cast<Flaw>(1 + b % 3);
}

// A picture of 1..96 x 1..96 pixels, or a strip up to 766 x 6 either way whose
// rows span several of the fast rows' chunks; well formed unless the input asks otherwise.
Picture read_picture(fuzz::InputReader& in, Flaw& flaw) {
    const uint8_t first = in.u8();
    const uint8_t second = in.u8();
    const uint8_t flags = in.u8();
    auto w = static_cast<int16_t>(1 + first % 96);
    auto h = static_cast<int16_t>(1 + second % 96);
    if ((flags & 2) != 0) {
        w = static_cast<int16_t>(1 + 3 * first);
        h = static_cast<int16_t>(1 + second % 6);
        if ((flags & 4) != 0) std::swap(w, h);
    }
    flaw = pick_flaw(in.u8());
    // Remaining fields are read by the caller before the pixels are tiled in.
    return make_picture(w, h, (flags & 1) != 0, flaw, {});
}

// A corner coordinate: mostly near the picture (inside, just outside, inverted),
// sometimes any 16-bit value.
int16_t coordinate(fuzz::InputReader& in, bool wide) {
    return wide ? in.i16() : static_cast<int16_t>(static_cast<int8_t>(in.u8()));
}

// A target side: mostly 1..200, sometimes an edge of the accepted range or a
// non-positive raw value, and a width now and then up to 640, over several of
// the fast rows' strips. Only the width has an upper limit.
int16_t target_side(fuzz::InputReader& in, bool width) {
    const uint8_t kind = in.u8();
    if (kind < 224) return static_cast<int16_t>(1 + in.u8() % 200);
    if (kind < 240) {
        constexpr int16_t kWidthEdges[] = {0, -1, INT16_MIN, kMaxTargetWidth, kMaxTargetWidth + 1, INT16_MAX};
        constexpr int16_t kHeightEdges[] = {0, -1, INT16_MIN, kMaxTargetWidth, kMaxTargetWidth + 1};
        return width ? in.pick(kWidthEdges) : in.pick(kHeightEdges);
    }
    const int16_t v = in.i16();
    if (v <= 0 || (width && v > kMaxTargetWidth)) return v;
    return static_cast<int16_t>(1 + v % (width ? 640 : 200));
}

void check_header_kept(std::span<const uint8_t> dib, const uint8_t* before) {
    if (std::memcmp(dib.data(), before, kDibHeaderBytes) != 0) fuzz::fail("header changed");
}

void fuzz_resample(fuzz::InputReader& in) {
    Flaw flaw;
    Picture src = read_picture(in, flaw);
    const uint8_t rect_kind = in.u8();
    CropRect rect{};
    rect.left = coordinate(in, (rect_kind & 2) != 0);
    rect.top = coordinate(in, (rect_kind & 2) != 0);
    rect.right = coordinate(in, (rect_kind & 4) != 0);
    rect.bottom = coordinate(in, (rect_kind & 4) != 0);
    const DibSize target{target_side(in, true), target_side(in, false)};
    const int16_t mode = (rect_kind & 8) != 0 ? in.i16() : static_cast<int16_t>(in.u8() % 3);
    fuzz::tile(src.block.bytes().subspan(kDibHeaderBytes), in.rest());
    Picture twin = twin_of(src);

    const CropRect* crop = (rect_kind & 1) != 0 ? nullptr : &rect;
    const std::span<uint8_t> out = resample_dib(src.view, crop, target, mode);
    const std::span<uint8_t> readable = resample_dib_reference(twin.view, crop, target, mode);
    require_same_bytes(src.block.bytes(), twin.block.bytes(), "resample source");
    const Outcome kind = outcome(out, src.view);
    if (kind != outcome(readable, twin.view) || out.size() != readable.size()) fuzz::fail("resample outcome");
    if (kind == Outcome::own) {
        require_same_bytes(out, readable, "resample");
        global_release(readable.data());
    }
    const bool target_ok = target.width > 0 && target.height > 0 && target.width <= kMaxTargetWidth;
    if (out.data() == src.view.data()) {
        if (out.size() != src.view.size()) fuzz::fail("source returned with another size");
        return;
    }
    if (flaw != Flaw::none || !target_ok) fuzz::fail("resample accepted what it must refuse");
    if (out.empty()) fuzz::fail("resample of a picture gave nothing");
    const uint32_t expected =
        kDibHeaderBytes + uint32_t{dib_stride(target.width, 24)} * static_cast<uint16_t>(target.height);
    if (out.size() != expected || GlobalSize(GlobalHandle(out.data())) != expected) fuzz::fail("resample size");
    const BitmapInfoHeader h = read_dib_header(out);
    if (h.biWidth != target.width || h.biHeight != target.height || h.biBitCount != 24) fuzz::fail("resample header");
    global_release(out.data());
}

void fuzz_convolve(fuzz::InputReader& in) {
    Flaw flaw;
    Picture src = read_picture(in, flaw);
    const uint8_t shape = in.u8();
    const auto kw = static_cast<int16_t>(1 + shape % 7);
    const auto kh = static_cast<int16_t>(1 + (shape / 7) % 7);
    // Exactly kw x kh weights, so a read past the kernel is caught.
    std::vector<int16_t> kernel(static_cast<size_t>(kw * kh));
    const uint8_t weights = in.u8();
    for (int16_t& k : kernel) k = (weights & 1) != 0 ? in.i16() : static_cast<int16_t>(static_cast<int8_t>(in.u8()));
    const uint16_t channels = (weights & 2) != 0 ? in.u16() : static_cast<uint16_t>(in.u8() & 7);
    const int16_t divisor = (weights & 4) != 0 ? in.i16() : static_cast<int16_t>(static_cast<int8_t>(in.u8()));
    const int16_t bias = (weights & 8) != 0 ? in.i16() : static_cast<int16_t>(static_cast<int8_t>(in.u8()));
    const int16_t threshold = (weights & 16) != 0 ? in.i16() : static_cast<int16_t>(static_cast<int8_t>(in.u8()));
    fuzz::tile(src.block.bytes().subspan(kDibHeaderBytes), in.rest());
    Picture twin = twin_of(src);

    uint8_t header[kDibHeaderBytes];
    std::memcpy(header, src.view.data(), kDibHeaderBytes);
    const int16_t done = convolve_dib(src.view, channels, kernel, kw, kh, divisor_bias(divisor, bias), threshold);
    const int16_t readable =
        convolve_dib_reference(twin.view, channels, kernel, kw, kh, divisor_bias(divisor, bias), threshold);
    if (done != readable) fuzz::fail("convolution result differs from the readable form");
    require_same_bytes(src.block.bytes(), twin.block.bytes(), "convolution");
    check_header_kept(src.view, header);
    const int16_t expected = flaw == Flaw::none && divisor != 0 ? 1 : 0;
    if (done != expected) fuzz::fail("convolution result");
}

void fuzz_sharpen(fuzz::InputReader& in) {
    Flaw flaw;
    Picture src = read_picture(in, flaw);
    const int16_t mode = in.i16();
    fuzz::tile(src.block.bytes().subspan(kDibHeaderBytes), in.rest());
    Picture twin = twin_of(src);
    uint8_t header[kDibHeaderBytes];
    std::memcpy(header, src.view.data(), kDibHeaderBytes);
    const int16_t done = sharpen_dib(src.view, mode);
    if (done != sharpen_dib_reference(twin.view, mode)) fuzz::fail("sharpen result differs from the readable form");
    require_same_bytes(src.block.bytes(), twin.block.bytes(), "sharpen");
    check_header_kept(src.view, header);
    if (done != (flaw == Flaw::none ? 1 : 0)) fuzz::fail("sharpen result");
}

void fuzz_fit(fuzz::InputReader& in) {
    const uint8_t flags = in.u8();
    const int16_t small_frame = (flags & 3) == 3 ? in.i16() : static_cast<int16_t>(flags & 1);
    const int16_t mode = (flags & 4) != 0 ? in.i16() : static_cast<int16_t>(in.u8() % 4);
    int16_t w = small_frame != 0 ? 254 : 508;
    int16_t h = small_frame != 0 ? 182 : 365;
    bool size_ok = true;
    switch (in.u8() % 16) {
        case 0: w = static_cast<int16_t>(w + 1), size_ok = false; break;
        case 1: h = static_cast<int16_t>(h - 1), size_ok = false; break;
        case 2: w = small_frame != 0 ? 508 : 254, h = small_frame != 0 ? 365 : 182, size_ok = false; break;
        default: break;
    }
    const Flaw flaw = pick_flaw(in.u8());
    constexpr uint32_t kFrameSizes[] = {kFrameBlockBytes, kFrameBlockBytes, kFrameBlockBytes, kFrameBlockBytes,
                                        kFrameBlockBytes, kFrameBlockBytes, kMinFrameBytes,   kMinFrameBytes - 1};
    const uint32_t frame_bytes = in.pick(kFrameSizes);
    Picture src = make_picture(w, h, (flags & 8) != 0, flaw, in.rest());
    Picture twin = twin_of(src);
    GlobalBlock frame(frame_bytes);
    GlobalBlock twin_frame(frame_bytes);
    if (!frame || !twin_frame) fuzz::fail("frame block not obtained");

    const std::span<uint8_t> out = fit_dib_to_frame(frame.bytes(), src.view, small_frame, mode);
    const std::span<uint8_t> readable = fit_dib_to_frame_reference(twin_frame.bytes(), twin.view, small_frame, mode);
    // The frame, the source or nothing, alike; the blocks hold the same bytes.
    const bool same_outcome = (out.data() == frame.data()) == (readable.data() == twin_frame.data()) &&
                              outcome(out, src.view) == outcome(readable, twin.view) && out.size() == readable.size();
    if (!same_outcome) fuzz::fail("fit outcome differs from the readable form");
    require_same_bytes(frame.bytes(), twin_frame.bytes(), "fit frame");
    require_same_bytes(src.block.bytes(), twin.block.bytes(), "fit source");
    if (small_frame == 0 && mode == 1) {
        if (out.data() != src.view.data()) fuzz::fail("fit with flag 0 and mode 1 must hand back the source");
        return;
    }
    const bool fits = size_ok && flaw == Flaw::none && frame_bytes >= kMinFrameBytes;
    if (!fits) {
        if (!out.empty()) fuzz::fail("fit accepted what it must refuse");
        return;
    }
    if (out.data() != frame.data()) fuzz::fail("fit did not build the frame");
    const BitmapInfoHeader fh = read_dib_header(frame.bytes());
    // The large frame in mode 2 is halved in place to the small frame.
    const bool small_out = small_frame != 0 || mode == 2;
    if (fh.biWidth != (small_out ? 320 : 640) || fh.biHeight != (small_out ? 240 : 480)) fuzz::fail("frame header");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    const int32_t live = host::tally().live_blocks;
    const uint8_t op = in.u8();
    if (op < 96) {
        fuzz_resample(in);
    } else if (op < 192) {
        fuzz_convolve(in);
    } else if (op < 224) {
        fuzz_sharpen(in);
    } else {
        fuzz_fit(in);
    }
    if (host::tally().live_blocks != live) fuzz::fail("memory block left allocated");
    return 0;
}
