// Command-line parsing and dispatch. The parse follows the C library's
// formatted input: text fields are runs of non-blank characters, numbers take an
// optional sign and decimal digits, and the parse stops at the first mismatch.

#include "six_field/win_main.h"

#include <cstring>

#include "six_field/library_frame_job.h"
#include "six_field/vga_frame_job.h"

namespace {

void skip_blanks(const char*& p) {
    while (is_command_line_blank(*p)) ++p;
}

bool take_text(const char*& p, std::string& out) {
    skip_blanks(p);
    const char* start = p;
    while (*p != '\0' && !is_command_line_blank(*p)) ++p;
    const auto len = static_cast<size_t>(p - start);
    if (len == 0 || len > kPathMax) return false;
    out.assign(start, len);
    return true;
}

// A decimal with optional sign, accepted only if it lies in [lo, hi].
bool take_number(const char*& p, int64_t lo, int64_t hi, int64_t& out) {
    skip_blanks(p);
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (*q < '0' || *q > '9') return false;
    int64_t value = 0;
    const int64_t limit = int64_t{1} << 40;  // far past any accepted magnitude
    while (*q >= '0' && *q <= '9') {
        if (value < limit) value = value * 10 + (*q - '0');
        ++q;
    }
    if (negative) value = -value;
    if (value < lo || value > hi) return false;
    out = value;
    p = q;
    return true;
}

}  // namespace

bool is_command_line_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int parse_command_line(const char* text, CommandLine& out) {
    if (text == nullptr) return 0;
    const char* p = text;
    if (!take_text(p, out.output_path)) return 0;
    if (!take_text(p, out.input_path)) return 1;
    int64_t v = 0;
    if (!take_number(p, INT32_MIN, INT32_MAX, v)) return 2;
    out.library_raw_size = static_cast<int32_t>(v);
    if (!take_number(p, INT16_MIN, INT16_MAX, v)) return 3;
    out.white_balance = static_cast<int16_t>(v);
    if (!take_number(p, INT16_MIN, INT16_MAX, v)) return 4;
    out.half_size = static_cast<int16_t>(v);
    if (!take_number(p, INT16_MIN, INT16_MAX, v)) return 5;
    out.vga_input = static_cast<int16_t>(v);
    return 6;
}

int16_t WinMain(void*, void*, const char* command_line, int16_t) {
    if (command_line == nullptr) return 0;
    if (std::strlen(command_line) > kCommandLineMax) return 0;
    CommandLine cl;
    if (parse_command_line(command_line, cl) < 6) return 0;
    if (cl.vga_input != 0) return convert_vga_frame(cl.output_path.c_str(), cl.input_path.c_str(), cl.half_size);
    return convert_library_frame(cl.output_path.c_str(), cl.input_path.c_str(), cl.library_raw_size, cl.white_balance,
                                 cl.half_size);
}
