// Escapes of names in failure lines, and the line writer that builds a line
// in a fixed buffer.

#include "batch/failure_lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace batch {
namespace {

// The escape of one byte of a name, or an empty view when it stands as it is.
std::string_view escape_of(char ch, char (&room)[4]) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) return {};
    if (c == '\n') return "\\n";
    if (c == '\t') return "\\t";
    room[0] = '\\';
    room[1] = static_cast<char>('0' + (c >> 6));
    room[2] = static_cast<char>('0' + ((c >> 3) & 7));
    room[3] = static_cast<char>('0' + (c & 7));
    return {room, sizeof room};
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
    char room[4];
    for (const char c : name) {
        const std::string_view escape = escape_of(c, room);
        if (escape.empty()) {
            out += c;
        } else {
            out += escape;
        }
    }
    return out;
}

LineWriter& LineWriter::add_shown(std::string_view name) {
    char room[4];
    for (const char c : name) {
        const std::string_view escape = escape_of(c, room);
        if (escape.empty()) {
            put(c);
        } else {
            add(escape);
        }
    }
    return *this;
}

}  // namespace batch
