// Fuzzes the whole program through its command-line text. Input: the line,
// a zero byte, then file contents. The host's files are in memory: "a" holds
// the contents as given, "b" and "c" the contents repeated to a half and a full
// VGA frame, so both jobs can run to the end.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/input_reader.h"
#include "host/fault_seam.h"
#include "host/files.h"
#include "platform/files.h"
#include "six_field/win_main.h"

namespace {

std::vector<uint8_t> tiled(std::span<const uint8_t> pattern, size_t length) {
    std::vector<uint8_t> out(length);
    fuzz::tile(out, pattern);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t line_len = zero != nullptr ? static_cast<size_t>(zero - data) : size;
    const std::string line(reinterpret_cast<const char*>(data), line_len);
    const uint8_t* file = zero != nullptr ? zero + 1 : data + size;
    const std::span<const uint8_t> contents(file, static_cast<size_t>(data + size - file));

    // Only a line that names "b" or "c" as its input can read them, so the
    // tiled frames are built just then.
    CommandLine parsed;
    const bool names_input = parse_command_line(line.c_str(), parsed) >= 2;
    host::MemoryFiles files;
    files["a"] = std::vector<uint8_t>(contents.begin(), contents.end());
    if (names_input && parsed.input_path == "b") files["b"] = tiled(contents, 320 * 240);
    if (names_input && parsed.input_path == "c") files["c"] = tiled(contents, 640 * 480);

    const host::Tally before = host::tally();
    host::use_memory_files(&files);
    WinMain(nullptr, nullptr, line.c_str(), 0);
    host::use_memory_files(nullptr);
    if (host::tally().live_blocks != before.live_blocks) fuzz::fail("memory block left allocated");
    if (host::tally().live_files != before.live_files) fuzz::fail("file left open");
    return 0;
}
