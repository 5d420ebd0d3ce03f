// POSIX entry: joins the arguments into the six-field command line and returns
// the converter's status (1 after a conversion, 0 after any failure).

#include <cstdio>
#include <cstring>
#include <string>

#include "front/win_main.h"

namespace {

constexpr const char* kVersion = "zuvaimg " ZUVA_VERSION;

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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", kVersion);
        return 0;
    }
    std::string line;
    for (int i = 1; i < argc; ++i) {
        // The six-field line cannot carry an empty field or one with blanks.
        if (argv[i][0] == '\0' || carries_blank(argv[i])) return 0;
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return WinMain(nullptr, nullptr, line.c_str(), 0);
}
