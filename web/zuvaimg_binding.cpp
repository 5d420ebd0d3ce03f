// The C calls zuvaimg.mjs makes into the WebAssembly module: each develops or
// encodes into an Outcome the caller reads and then gives back with
// zw_release, so every byte a call took is returned before the next one, but
// for the VGA plan and the BMP file the module keeps from frame to frame.

#include <emscripten/emscripten.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "api/dib_picture.h"
#include "core/bmp_file.h"
#include "core/huemill_loader.h"
#include "formats/deflate.h"
#include "geometry/dib.h"
#include "host/fault_seam.h"
#include "vga/pipeline.h"
#include "vga/plan.h"
#include "zuvaimg/zuvaimg.h"

namespace {

// What a call leaves for JavaScript; the field order is read by offset there.
struct Outcome {
    int32_t code = 0;  // 0, or the zuvaimg::Error value, or kStoppedByCallback
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixels_per_metre = 0;
    const uint8_t* bytes = nullptr;  // the picture's rgb, or the encoded file
    uint32_t size = 0;
    std::vector<uint8_t> owned;
};

// The progress callback threw; JavaScript holds what it threw and throws it again.
constexpr int32_t kStoppedByCallback = -1;
struct StoppedByCallback {};

Outcome* from_result(zuvaimg::Result result) {
    auto* out = new (std::nothrow) Outcome;
    if (out == nullptr) return nullptr;
    if (!result) {
        out->code = static_cast<int32_t>(result.code());
        return out;
    }
    out->width = result->width;
    out->height = result->height;
    out->pixels_per_metre = result->pixels_per_metre;
    out->owned = std::move(result->rgb);
    out->bytes = out->owned.data();
    out->size = static_cast<uint32_t>(out->owned.size());
    return out;
}

Outcome* failed(int32_t code) {
    auto* out = new (std::nothrow) Outcome;
    if (out != nullptr) out->code = code;
    return out;
}

// The module runs on one thread: its VGA frames are developed on one plan,
// kept from frame to frame (the largest needed), and the last frame's picture
// is read from the plan's DIB where it lies, by the BMP file and the picture
// calls below, until the next develop.
std::unique_ptr<OwnedVgaPlan> kept_plan;
bool kept_picture = false;
// The last BMP file made from the plan, kept too: a fresh file per frame would
// cost a zero-filled megabyte.
std::vector<uint8_t> kept_bmp;

// develop_vga's checks and outcomes, on the kept plan.
zuvaimg::Error develop_on_kept_plan(std::span<const uint8_t> mosaic, int32_t width, int32_t height,
                                    VgaProgressSink sink) {
    kept_picture = false;
    if (width < kVgaMinSide || width > kVgaMaxSide || height < kVgaMinSide || height > kVgaMaxSide ||
        !vga_size_accepted(static_cast<int16_t>(width), static_cast<int16_t>(height))) {
        return zuvaimg::Error::refused_size;
    }
    const auto n = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (mosaic.size() < n) return zuvaimg::Error::short_input;
    OwnedVgaPlan* const owned = vga_keep_plan(kept_plan, static_cast<int16_t>(width), static_cast<int16_t>(height));
    if (owned == nullptr) return zuvaimg::Error::out_of_memory;
    std::copy_n(mosaic.data(), n, owned->mosaic.data());
    vga_develop(owned->plan, owned->mosaic, sink);
    kept_picture = true;
    return zuvaimg::Error{};
}

// The BMP file of the plan's picture, as encode_bmp lays it out: the file
// header, the info header with the picture's resolution, and the DIB's rows,
// which are already bottom-up B, G, R with their padding written.
const std::vector<uint8_t>& bmp_of_kept_plan() {
    const std::span<const uint8_t> dib = kept_plan->plan.dib;
    const BitmapInfoHeader from = read_dib_header(dib);
    const uint32_t stride = dib_stride(static_cast<int16_t>(from.biWidth), 24);
    const uint32_t image_bytes = stride * static_cast<uint32_t>(from.biHeight);
    const uint32_t file_bytes = kBmpFileHeaderBytes + kDibHeaderBytes + image_bytes;
    kept_bmp.resize(file_bytes);
    store_le16(&kept_bmp[0], 0x4D42);
    store_le32(&kept_bmp[2], file_bytes);
    store_le32(&kept_bmp[6], 0);
    store_le32(&kept_bmp[10], kBmpFileHeaderBytes + kDibHeaderBytes);
    BitmapInfoHeader header;
    header.biWidth = from.biWidth;
    header.biHeight = from.biHeight;
    header.biSizeImage = image_bytes;
    header.biXPelsPerMeter = from.biXPelsPerMeter;
    header.biYPelsPerMeter = from.biXPelsPerMeter;
    write_dib_header(std::span<uint8_t>{kept_bmp}.subspan(kBmpFileHeaderBytes), header);
    std::copy_n(dib.data() + kDibHeaderBytes, image_bytes, kept_bmp.data() + kBmpFileHeaderBytes + kDibHeaderBytes);
    return kept_bmp;
}

}  // namespace

// Calls the page's progress function; nonzero when it threw.
EM_JS(int32_t, zw_report_progress, (int32_t step, int32_t total), { return Module.zuvaProgress(step, total); });

extern "C" {

// Develops on the kept plan; the outcome holds the code only (the picture
// stays in the plan, for zw_kept_picture or zw_encode_kept).
EMSCRIPTEN_KEEPALIVE Outcome* zw_develop_vga(const uint8_t* bytes, uint32_t size, int32_t width, int32_t height,
                                             int32_t with_progress) {
    VgaProgressSink sink;
    if (with_progress != 0) {
        sink.report = [](void*, int32_t step, int32_t total) {
            if (zw_report_progress(step, total) != 0) throw StoppedByCallback{};
        };
    }
    try {
        return failed(static_cast<int32_t>(develop_on_kept_plan({bytes, size}, width, height, sink)));
    } catch (const StoppedByCallback&) {
        kept_picture = false;
        return failed(kStoppedByCallback);
    } catch (const std::bad_alloc&) {
        kept_picture = false;
        return failed(static_cast<int32_t>(zuvaimg::Error::out_of_memory));
    }
}

// The picture zw_develop_vga left in the plan, as developVga gives it.
EMSCRIPTEN_KEEPALIVE Outcome* zw_kept_picture() {
    if (!kept_picture) return failed(static_cast<int32_t>(zuvaimg::Error::bad_argument));
    try {
        return from_result(zuva_api::picture_from_dib(kept_plan->plan.dib));
    } catch (const std::bad_alloc&) {
        return failed(static_cast<int32_t>(zuvaimg::Error::out_of_memory));
    }
}

// The BMP (format 0) or PNG (1) file of the picture zw_develop_vga left in the
// plan, as zw_encode_developed makes it of that picture. A BMP is the kept
// file, valid until the next call that makes one.
EMSCRIPTEN_KEEPALIVE Outcome* zw_encode_kept(int32_t format, int32_t has_time, double modified) {
    if (!kept_picture) return failed(static_cast<int32_t>(zuvaimg::Error::bad_argument));
    try {
        if (format == 0) {
            const std::vector<uint8_t>& file = bmp_of_kept_plan();
            auto* out = failed(0);
            if (out == nullptr) return nullptr;
            out->bytes = file.data();
            out->size = static_cast<uint32_t>(file.size());
            return out;
        }
        std::vector<uint8_t> file =
            zuvaimg::encode_png(zuva_api::picture_from_dib(kept_plan->plan.dib),
                                has_time != 0 ? std::optional<int64_t>(static_cast<int64_t>(modified)) : std::nullopt);
        auto* out = failed(0);
        if (out == nullptr) return nullptr;
        out->owned = std::move(file);
        out->bytes = out->owned.data();
        out->size = static_cast<uint32_t>(out->owned.size());
        return out;
    } catch (const std::bad_alloc&) {
        return failed(static_cast<int32_t>(zuvaimg::Error::out_of_memory));
    }
}

EMSCRIPTEN_KEEPALIVE Outcome* zw_develop_library_frame(const uint8_t* bytes, uint32_t size, int32_t white_balance,
                                                       int32_t half_size) {
    try {
        return from_result(zuvaimg::develop_library_frame({bytes, size}, white_balance, half_size != 0));
    } catch (const std::bad_alloc&) {
        return failed(static_cast<int32_t>(zuvaimg::Error::out_of_memory));
    }
}

// A picture of width x height with `size` rgb bytes for JavaScript to fill
// (at the outcome's bytes) and then encode with zw_encode_developed: the
// caller's rgb is copied into the module once, straight into the picture.
EMSCRIPTEN_KEEPALIVE Outcome* zw_picture(int32_t width, int32_t height, int32_t pixels_per_metre, uint32_t size) {
    try {
        auto* out = failed(0);
        if (out == nullptr) return nullptr;
        out->width = width;
        out->height = height;
        out->pixels_per_metre = pixels_per_metre;
        out->owned.resize(size);
        out->bytes = out->owned.data();
        out->size = size;
        return out;
    } catch (const std::bad_alloc&) {
        return failed(static_cast<int32_t>(zuvaimg::Error::out_of_memory));
    }
}

// The BMP (format 0) or PNG (1) file of a picture another call developed or
// zw_picture made, read where it lies: nothing of the picture is copied. The
// file is empty when the picture has no pixels, or rgb bytes too few for its
// size (BMP) or not matching it (PNG); a PNG's tIME is `modified`, seconds
// since 1970 UTC, when has_time is nonzero. The picture is left as it was.
EMSCRIPTEN_KEEPALIVE Outcome* zw_encode_developed(Outcome* developed, int32_t format, int32_t has_time,
                                                  double modified) {
    if (developed == nullptr || developed->code != 0) return failed(static_cast<int32_t>(zuvaimg::Error::bad_argument));
    zuvaimg::Picture picture{developed->width, developed->height, std::move(developed->owned),
                             developed->pixels_per_metre};
    Outcome* out = nullptr;
    try {
        out = failed(0);
        if (out != nullptr) {
            out->owned = format == 0
                             ? zuvaimg::encode_bmp(picture)
                             : zuvaimg::encode_png(picture, has_time != 0
                                                                ? std::optional<int64_t>(static_cast<int64_t>(modified))
                                                                : std::nullopt);
            out->bytes = out->owned.data();
            out->size = static_cast<uint32_t>(out->owned.size());
        }
    } catch (const std::bad_alloc&) {
        delete out;
        out = failed(static_cast<int32_t>(zuvaimg::Error::out_of_memory));
    }
    developed->owned = std::move(picture.rgb);
    developed->bytes = developed->owned.data();
    return out;
}

// The DNG master of a VGA frame with its developed picture; an empty file when
// the sides are not a VGA frame's or either buffer is short. The time is
// seconds since 1970 UTC (whole seconds, which a double holds exactly), used
// when has_time is nonzero; name is NUL-terminated UTF-8.
EMSCRIPTEN_KEEPALIVE Outcome* zw_encode_dng(const uint8_t* mosaic, uint32_t mosaic_size, int32_t width, int32_t height,
                                            int32_t pixels_per_metre, const uint8_t* rgb, uint32_t rgb_size,
                                            const char* name, int32_t has_time, double modified) {
    try {
        const zuvaimg::Picture picture{width, height, std::vector<uint8_t>(rgb, rgb + rgb_size), pixels_per_metre};
        zuvaimg::DngDetails details;
        details.original_name = name;
        if (has_time != 0) details.modified = static_cast<int64_t>(modified);
        auto* out = failed(0);
        if (out == nullptr) return nullptr;
        out->owned = zuvaimg::encode_dng({mosaic, mosaic_size}, width, height, picture, details);
        out->bytes = out->owned.data();
        out->size = static_cast<uint32_t>(out->owned.size());
        return out;
    } catch (const std::bad_alloc&) {
        return failed(static_cast<int32_t>(zuvaimg::Error::out_of_memory));
    }
}

EMSCRIPTEN_KEEPALIVE void zw_release(Outcome* outcome) { delete outcome; }

// The CRC-32 (ZIP's and PNG's) of `size` bytes at `bytes`, continued from `crc`
// (0 to start): the page's ZIP takes each picture's where the module made it.
EMSCRIPTEN_KEEPALIVE uint32_t zw_crc32(const uint8_t* bytes, uint32_t size, uint32_t crc) {
    return formats::crc32(crc, {bytes, size});
}

// The name of the error with this value ("" for none): the JavaScript codes.
EMSCRIPTEN_KEEPALIVE const char* zw_error_name(int32_t code) {
    return zuvaimg::error_name(static_cast<zuvaimg::Error>(code)).data();  // string literals, NUL-terminated
}

EMSCRIPTEN_KEEPALIVE const char* zw_describe(int32_t code) {
    const std::string_view words = zuvaimg::describe(static_cast<zuvaimg::Error>(code));
    return words.data();  // every description is a string literal, so it ends in a NUL
}

// Why a frame of the named kind ("vga", "vga-half", "library") has no DNG master, "" when it has one.
EMSCRIPTEN_KEEPALIVE const char* zw_dng_refusal(const char* kind) {
    const auto named = zuvaimg::kind_named(kind);
    return named ? zuvaimg::dng_refusal(*named).data() : "";  // string literals, NUL-terminated
}

EMSCRIPTEN_KEEPALIVE const char* zw_version() { return zuvaimg::version(); }

// Test seams: the bytes the heap has handed out and not had back; the host
// layer's fault seam, making the allocation with this index from now fail; and
// the colour library taken away (nonzero) or given back (0).
EMSCRIPTEN_KEEPALIVE uint32_t zw_test_heap_in_use() { return static_cast<uint32_t>(mallinfo().uordblks); }

EMSCRIPTEN_KEEPALIVE void zw_test_fail_allocation_at(int32_t index) {
    host::reset_tally();
    host::fail_allocation_at(index);
}

EMSCRIPTEN_KEEPALIVE void zw_test_without_colour_library(int32_t without) {
    static constexpr HuemillCalls kNone{};
    set_huemill_override(without != 0 ? &kNone : nullptr);
}

}  // extern "C"
