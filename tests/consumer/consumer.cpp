// Develops a VGA frame and a library frame through the installed library and
// compares the BMP bytes with the files the zuvaimg program wrote for them:
//   consumer VGA.raw VGA.bmp LIBRARY.raw LIBRARY_HALF.bmp
// Exit status 0 when both match.

#include <zuvaimg/zuvaimg.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

static std::vector<std::uint8_t> read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

static bool matches(const zuvaimg::Result& result, const char* expected) {
    if (!result) {
        std::cerr << "zuvaimg: " << result.error() << '\n';
        return false;
    }
    return zuvaimg::encode_bmp(*result) == read_all(expected);
}

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const bool vga = matches(zuvaimg::develop_vga(read_all(argv[1]), 640, 480), argv[2]);
    const bool library = matches(zuvaimg::develop_library_frame(read_all(argv[3]), 1, true), argv[4]);
    std::cout << "zuvaimg " << zuvaimg::version() << (vga ? " vga ok" : " vga differs")
              << (library ? ", library ok\n" : ", library differs\n");
    return vga && library ? 0 : 1;
}
