// The kinds of frame file and their sizes, and the names of the error codes:
// what every front end tells its users in the same words.

#include "zuvaimg/zuvaimg.h"

namespace zuvaimg {
namespace {

// One row of the table that the lookups below search by kind, size or name; the first match wins,
// so no two rows may share one of these.
struct KindFacts {
    FrameKind kind;
    std::size_t bytes;
    std::string_view name;
    int width, height;
};

// A VGA mosaic has one byte per pixel, so 640 x 480 gives 307200 bytes and 320 x 240 gives 76800.
// The library row's zero sides mean that its size cannot be worked out from them.
constexpr std::array<KindFacts, 3> kKinds = {{
    {FrameKind::vga, std::size_t{640} * 480, "vga", 640, 480},
    {FrameKind::vga_half, std::size_t{320} * 240, "vga-half", 320, 240},
    {FrameKind::library, 125952, "library", 0, 0},
}};

// The pointer leads into the constant table and stays valid; a kind without a row gives nullptr,
// which callers turn into 0, an empty name or zero sides.
constexpr const KindFacts* facts_of(FrameKind kind) {
    for (const KindFacts& k : kKinds) {
        if (k.kind == kind) return &k;
    }
    return nullptr;
}

}  // namespace

// Only an exact size matches: 76800 is vga_half, 76801 is nothing.
std::optional<FrameKind> kind_of_size(std::uint64_t bytes) {
    for (const KindFacts& k : kKinds) {
        if (k.bytes == bytes) return k.kind;
    }
    return std::nullopt;
}

std::size_t bytes_of(FrameKind kind) {
    const KindFacts* k = facts_of(kind);
    return k != nullptr ? k->bytes : 0;
}

std::string_view name_of(FrameKind kind) {
    const KindFacts* k = facts_of(kind);
    return k != nullptr ? k->name : "";
}

std::optional<FrameKind> kind_named(std::string_view name) {
    for (const KindFacts& k : kKinds) {
        if (k.name == name) return k.kind;
    }
    return std::nullopt;
}

std::array<int, 2> sides_of(FrameKind kind) {
    const KindFacts* k = facts_of(kind);
    return k != nullptr ? std::array<int, 2>{k->width, k->height} : std::array<int, 2>{0, 0};
}

// An empty answer means the kind can become a DNG.
std::string_view dng_refusal(FrameKind kind) {
    return kind == FrameKind::library ? "a DNG master is made of a VGA frame only" : "";
}

std::string_view error_name(Error error) {
    switch (error) {
        case Error::refused_size: return "refused_size";
        case Error::short_input: return "short_input";
        case Error::bad_argument: return "bad_argument";
        case Error::no_colour_library: return "no_colour_library";
        case Error::out_of_memory: return "out_of_memory";
    }
    return "";
}

}  // namespace zuvaimg
