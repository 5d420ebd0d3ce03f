// Failure lines of zuvaimg-batch: a frame's name and the reason it failed,
// with the name's control characters escaped, written without allocating.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace batch {

// Joins pieces of a message (and spares gcc's false -Wrestrict on "text" + string).
std::string text_of(std::initializer_list<std::string_view> parts);

// The system's words for an errno value.
std::string error_text(int err);

// A name as a line shows it: control characters written as escapes, so that a
// name cannot break the line in two or send commands to the terminal.
std::string shown(std::string_view name);

// Writes all of `text` to `fd`; a reader that went away drops it.
void write_text(int fd, std::string_view text);

// Builds a line in a fixed buffer and writes it, in pieces when it is long:
// the lines of failures are written without allocating, so memory running out
// cannot keep a failure from being told.
class LineWriter {
public:
    explicit LineWriter(int fd) : fd_(fd) {}
    ~LineWriter() { flush(); }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;
    LineWriter& add(std::string_view text) {
        for (const char c : text) put(c);
        return *this;
    }
    // The name as shown() shows it.
    LineWriter& add_shown(std::string_view name);
    void flush() {
        write_text(fd_, {buf_, used_});
        used_ = 0;
    }

private:
    void put(char c) {
        if (used_ == sizeof buf_) flush();
        buf_[used_++] = c;
    }
    int fd_;
    size_t used_ = 0;
    char buf_[4096];
};

}  // namespace batch
