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

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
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

// Every Error in the order of its values: the one list the bindings take their
// codes from (JavaScript's error.code, Python's exception classes).
inline constexpr std::array<Error, 5> kErrors = {Error::refused_size, Error::short_input, Error::bad_argument,
                                                 Error::no_colour_library, Error::out_of_memory};

// What went wrong, in words for the user ("input shorter than the frame").
std::string_view describe(Error error);

// The error's name as the bindings spell it: "refused_size", "short_input", ...
// ("" for a value that is no Error).
std::string_view error_name(Error error);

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
// Each calling thread keeps the working memory of the largest frame it has
// developed (12.5 bytes a pixel, and 384 KiB of tables) until it ends, so
// frame after frame costs no allocation but the picture's.
Result develop_vga(std::span<const std::uint8_t> mosaic, int width, int height, const Progress& progress = {});

// develop_vga and encode_bmp in one call, without the Picture between them:
// puts in `file` the BMP file that encode_bmp(*develop_vga(mosaic, width,
// height)) gives, and returns nothing; else returns the error and leaves `file`
// empty. The vector's memory is reused, so a caller that passes the same one
// for frame after frame (a worker thread) allocates nothing once it has held a
// file of the size.
std::optional<Error> develop_vga_bmp(std::span<const std::uint8_t> mosaic, int width, int height,
                                     std::vector<std::uint8_t>& file);

// Develops a colour-library frame (its first 125952 bytes) into a 640x480
// picture, or 320x240 with half_size, as the library frame job does. It takes
// no progress callback: the colour library reports its steps only to its own
// process-wide hook, which this call leaves alone.
Result develop_library_frame(std::span<const std::uint8_t> raw, int white_balance, bool half_size);

// The bytes of the BMP file for the picture, as the zuvaimg command writes it;
// empty for a picture without pixels or with fewer rgb bytes than its size
// needs. Throws std::bad_alloc when memory for the file cannot be had.
std::vector<std::uint8_t> encode_bmp(const Picture& picture);

// The PNG file of the picture: 8-bit RGB with the same pixels as its BMP, its
// resolution as a pHYs chunk, and `modified` (seconds since 1970-01-01 UTC,
// when given) as a tIME chunk. Empty for a picture without pixels or whose rgb
// bytes do not match its size. The same bytes on every platform, the
// WebAssembly build's included.
std::vector<std::uint8_t> encode_png(const Picture& picture, std::optional<std::int64_t> modified = {});

// What a DNG master records about where its frame came from.
struct DngDetails {
    std::string_view original_name;        // the frame's file name, without folders ("" for none)
    std::optional<std::int64_t> modified;  // the frame's time, seconds since 1970-01-01 UTC
};

// The DNG master of a VGA frame: the mosaic's own codes as a CFA image that raw
// editors develop, with `developed` (develop_vga's picture of the same mosaic)
// as its full-size preview. Empty when the sides are not ones develop_vga takes,
// the mosaic is shorter than the frame, or `developed` is not width x height.
// Library frames have no DNG: their data is no sensor mosaic. Throws
// std::bad_alloc when memory for the file cannot be had.
std::vector<std::uint8_t> encode_dng(std::span<const std::uint8_t> mosaic, int width, int height,
                                     const Picture& developed, const DngDetails& details = {});

// The kinds of frame file, told apart by their size.
enum class FrameKind {
    vga = 1,   // 640x480 Bayer mosaic, 307200 bytes
    vga_half,  // 320x240 Bayer mosaic, 76800 bytes
    library,   // colour-library frame, 125952 bytes
};
inline constexpr std::array<FrameKind, 3> kFrameKinds = {FrameKind::vga, FrameKind::vga_half, FrameKind::library};

// The kind of a file of this many bytes, if any.
std::optional<FrameKind> kind_of_size(std::uint64_t bytes);
// The bytes a frame of the kind has.
std::size_t bytes_of(FrameKind kind);
// "vga", "vga-half" or "library"; kind_named is the reverse.
std::string_view name_of(FrameKind kind);
std::optional<FrameKind> kind_named(std::string_view name);
// The sides of a VGA kind's mosaic (0 x 0 for a library frame).
std::array<int, 2> sides_of(FrameKind kind);
// Why a frame of the kind has no DNG master, in the user's words ("" when it
// has one): every front end refuses a library frame's DNG with these words.
std::string_view dng_refusal(FrameKind kind);

enum class ReadProblem {
    none,
    cannot_read,   // opening, reading or a folder: "cannot read: No such file or directory"
    unknown_size,  // the size is no frame's: "unknown frame size 1000 bytes"
    too_short,     // shorter than the kind asked for: "too short: 1000 bytes, a vga frame has 307200"
};

// A frame read from a file: its kind and its bytes at the start of the
// caller's buffer, or why it could not be read. A front end adds its own hint
// to an unknown_size reason (how to name the kind).
struct FrameRead {
    ReadProblem problem = ReadProblem::none;
    std::string reason;    // the words for the user; "" when read
    int error_number = 0;  // the errno behind a cannot_read problem
    FrameKind kind = FrameKind::vga;
    std::size_t size = 0;  // bytes of the frame
    // A regular file's modification time, seconds since 1970-01-01 UTC and nanoseconds.
    std::optional<std::int64_t> modified;
    std::int32_t modified_nanoseconds = 0;
    explicit operator bool() const noexcept { return problem == ReadProblem::none; }
};

// Reads a frame: of kind `as`, or (nullopt) the kind its size tells. A regular
// file's size decides before anything is read; a pipe or other stream is read
// up to one byte past the largest frame, and what it gave decides. A FIFO
// without a writer does not block the open. The buffer grows as needed and is
// reused by later calls. Throws std::bad_alloc when the buffer cannot grow.
FrameRead read_frame(const char* path, std::optional<FrameKind> as, std::vector<std::uint8_t>& buffer);
// The same from an open descriptor, which is read from where it stands and left open.
FrameRead read_frame(int fd, std::optional<FrameKind> as, std::vector<std::uint8_t>& buffer);

// For a caller that reads a stream itself (a file object without a
// descriptor): how many bytes to ask of it, and the frame (kind and size, or
// why none) in the `delivered` bytes it gave up to its end, as read_frame
// settles a stream.
std::size_t stream_bytes_to_read(std::optional<FrameKind> as);
FrameRead frame_of_stream(std::size_t delivered, std::optional<FrameKind> as);

// The library's version, "MAJOR.MINOR.PATCH".
const char* version();

}  // namespace zuvaimg
