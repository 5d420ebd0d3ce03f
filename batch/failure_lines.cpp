// Escapes of names in failure lines, and the line writer that builds a line
// in a fixed buffer.

#include "batch/failure_lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace batch {
namespace {

// The escape of one byte of a name.
std::string_view escape_of(unsigned char c, char (&room)[4]) {
    if (c == '\n') return "\\n";
    if (c == '\t') return "\\t";
    room[0] = '\\';
    room[1] = static_cast<char>('0' + (c >> 6));
    room[2] = static_cast<char>('0' + ((c >> 3) & 7));
    room[3] = static_cast<char>('0' + (c & 7));
    return {room, sizeof room};
}

bool continuation(std::string_view s, size_t at) {
    return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
}

// The length of the character of `name` that starts at `at`, and whether it
// stands as it is: a printable ASCII byte or a whole, shortest UTF-8 sequence
// that is not a C1 control. Anything else (C0, DEL, C1, a byte that begins no
// valid sequence) is escaped a byte at a time.
size_t character_at(std::string_view name, size_t at, bool& printable) {
    const auto c = static_cast<unsigned char>(name[at]);
    printable = false;
    if (c < 0x80) {
        printable = c >= 0x20 && c != 0x7f;
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    if (at + 1 >= name.size()) return 1;
    const auto second = static_cast<unsigned char>(name[at + 1]);
    if (second < low || second > high) return 1;
    for (size_t k = 2; k < length; ++k) {
        if (!continuation(name, at + k)) return 1;
    }
    // U+0080 to U+009F are C1 controls (0x9B alone is the CSI of some terminals).
    if (c == 0xC2 && second <= 0x9F) return 1;
    printable = true;
    return length;
}

// Calls `put` with each piece of the name as a line shows it.
template <typename Put>
void each_piece(std::string_view name, Put put) {
    char room[4];
    for (size_t at = 0; at < name.size();) {
        bool printable = false;
        const size_t length = character_at(name, at, printable);
        put(printable ? name.substr(at, length) : escape_of(static_cast<unsigned char>(name[at]), room));
        at += length;
    }
}

}  // namespace

// Joins pieces of a message (and spares gcc's false -Wrestrict on "text" + string).
std::string text_of(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out += p;
    return out;
}

void write_text(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a reader that went away: the text is dropped
        done += static_cast<size_t>(n);
    }
}

std::string error_text(int err) {
    char buf[256];
    return strerror_r(err, buf, sizeof buf);  // the GNU form returns the text
}
std::string shown(std::string_view name) {
    std::string out;
    each_piece(name, [&out](std::string_view piece) { out += piece; });
    return out;
}

LineWriter& LineWriter::add_shown(std::string_view name) {
    each_piece(name, [this](std::string_view piece) { add(piece); });
    return *this;
}

}  // namespace batch
