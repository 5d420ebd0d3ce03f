// Fuzzes the whole program through its command-line text. Input: the line,
// a zero byte, then file contents. The host's files are in memory: "a" holds
// the contents as given, "b" and "c" the contents repeated to a half and a full
// VGA frame, so both jobs can run to the end.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "front/win_main.h"
#include "platform/files.h"

namespace {

std::vector<uint8_t> tiled(const uint8_t* data, size_t size, size_t length) {
    std::vector<uint8_t> out(length, 0);
    if (size == 0) return out;
    for (size_t i = 0; i < length; ++i) out[i] = data[i % size];
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t line_len = zero != nullptr ? static_cast<size_t>(zero - data) : size;
    const std::string line(reinterpret_cast<const char*>(data), line_len);
    const uint8_t* file = zero != nullptr ? zero + 1 : data + size;
    const size_t file_len = static_cast<size_t>(data + size - file);

    platform::MemoryFiles files;
    files["a"] = std::vector<uint8_t>(file, file + file_len);
    files["b"] = tiled(file, file_len, 320 * 240);
    files["c"] = tiled(file, file_len, 640 * 480);
    platform::use_memory_files(&files);
    WinMain(nullptr, nullptr, line.c_str(), 0);
    platform::use_memory_files(nullptr);
    return 0;
}
