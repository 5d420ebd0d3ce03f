// zuvaimg: develops raw frames from a digital still camera into 24-bit pictures.
// Calls on different frames may run at once on different threads; each call
// owns its buffers, and the results do not depend on what runs beside it.
#pragma once

// A C++20 header: say so at once, not with an error deep in <span>. <version>
// tells a library without std::span even in C++20 mode (GCC 10 with -std=c++2a
// has it, though its __cplusplus is below 202002).
#if __has_include(<version>)
#include <version>
#endif
#if !defined(__cpp_lib_span)
#error "zuvaimg/zuvaimg.h needs C++20 with std::span: compile with -std=c++20 (or later)"
#endif

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zuvaimg {

// A developed picture: top row first, three bytes per pixel in R, G, B order,
// rows packed without padding (rgb.size() == 3 * width * height).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    int pixels_per_metre = 0;  // resolution the BMP header records (0: none given)
};

enum class Error {
    refused_size = 1,   // the frame size is not one the pipeline develops
    short_input,        // fewer bytes than the frame needs
    bad_argument,       // an argument outside its range
    no_colour_library,  // the colour library could not be loaded
    out_of_memory,      // working memory could not be had, for any step of the work
};

// What went wrong, in words for the user ("input shorter than the frame").
std::string_view describe(Error error);

// The outcome of a call: tests true and gives the Picture through * and ->
// when the frame was developed, otherwise tests false and says why.
class Result {
public:
    Result(Picture picture) : value_(std::move(picture)) {}
    Result(Error error) : value_(error) {}

    explicit operator bool() const noexcept { return std::holds_alternative<Picture>(value_); }
    Picture& operator*() & { return std::get<Picture>(value_); }
    const Picture& operator*() const& { return std::get<Picture>(value_); }
    Picture&& operator*() && { return std::get<Picture>(std::move(value_)); }
    Picture* operator->() { return &std::get<Picture>(value_); }
    const Picture* operator->() const { return &std::get<Picture>(value_); }

    // * and -> only for a result that tests true, code() and error() only for
    // one that tests false; the other way round they throw std::bad_variant_access.
    Error code() const { return std::get<Error>(value_); }
    std::string_view error() const { return describe(code()); }

private:
    std::variant<Picture, Error> value_;
};

// Called after each pipeline step with the step (0 to total - 1) and the total,
// on the calling thread; an exception it throws leaves the call.
using Progress = std::function<void(int step, int total)>;

// Develops a Bayer mosaic of width x height bytes (even sides from 2 to 2728).
// The caller's bytes are never changed; extra bytes past the frame are ignored.
Result develop_vga(std::span<const std::uint8_t> mosaic, int width, int height, const Progress& progress = {});

// Develops a colour-library frame (its first 125952 bytes) into a 640x480
// picture, or 320x240 with half_size, as the library frame job does. It takes
// no progress callback: the colour library reports its steps only to its own
// process-wide hook, which this call leaves alone.
Result develop_library_frame(std::span<const std::uint8_t> raw, int white_balance, bool half_size);

// The bytes of the BMP file for the picture, as the zuvaimg command writes it;
// empty for a picture without pixels or with fewer rgb bytes than its size
// needs. Throws std::bad_alloc when memory for the file cannot be had.
std::vector<std::uint8_t> encode_bmp(const Picture& picture);

// The library's version, "MAJOR.MINOR.PATCH".
const char* version();

}  // namespace zuvaimg
