// POSIX entry: joins the arguments into the six-field command line and returns
// the converter's status (1 after a conversion, 0 after any failure).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/files.h"
#include "platform/page_arena.h"
#include "six_field/win_main.h"

namespace {

constexpr const char* kVersion = "zuvaimg " ZUVA_VERSION "\n";

constexpr const char* kUsage =
    "usage: zuvaimg OUTPUT.bmp INPUT RAW_SIZE WHITE_BALANCE HALF_SIZE VGA_INPUT\n"
    "  VGA frame:     zuvaimg out.bmp frame.raw 0 0 0 1    (HALF_SIZE 1: 320x240)\n"
    "  library frame: zuvaimg out.bmp frame.lib 125952 1 0 0\n"
    "Exit status: 1 after a successful conversion, 0 after any failure.\n";

bool carries_blank(const char* arg) {
    for (const char* p = arg; *p != '\0'; ++p) {
        if (is_command_line_blank(*p)) return true;
    }
    return false;
}

// Writes the text of --help or --version: 0, or 2 with a line when it cannot
// (1 would read as a conversion).
int answer(const char* text) {
    if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
    std::fprintf(stderr, "zuvaimg: cannot write to standard output: %s\n", std::strerror(errno));
    return 2;
}

int convert(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return answer(kUsage);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return answer(kVersion);
    std::string line;
    for (int i = 1; i < argc; ++i) {
        // The six-field line cannot carry an empty field or one with blanks.
        if (argv[i][0] == '\0' || carries_blank(argv[i])) return 0;
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return WinMain(nullptr, nullptr, line.c_str(), 0);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: the output must never take the number of a
    // closed standard stream, or the lines written there would land in it.
    if (!platform::fill_closed_standard_streams()) return 0;
    platform::ignore_write_signals();
    // One frame and the end: fresh pages would be most of the process's time.
    platform::use_page_arena();
    try {
        return convert(argc, argv);
    } catch (const std::bad_alloc&) {
        return 0;  // a failure, the output as it was
    }
}
