// Run-time binding of the colour library: libhuemill.so is opened from the
// program's own folder or the installation's library folder, found from where the
// program or libzuvaimg lies, once per process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "huemill/huemill.h"

struct HuemillCalls {
    decltype(&HUEM_PROCESSCOLOR) process_color = nullptr;
    decltype(&HUEM_WHITEBALANCE) white_balance = nullptr;
};

inline constexpr const char* kHuemillFileName = "libhuemill.so";

// The library's two entry points, or nullptr when the library cannot be loaded
// or lacks one of them. The first call loads it; later calls reuse the result.
const HuemillCalls* huemill_calls();

// Test seam: while set, huemill_calls() returns `calls` instead of the loaded
// library (or nullptr when either pointer in it is null). nullptr restores it.
void set_huemill_override(const HuemillCalls* calls);

// Opens the library at `path`, which must be absolute, and binds both entry
// points; false (nothing kept open) otherwise.
bool load_huemill_from(const std::string& path, HuemillCalls& out);

// Absolute paths tried in order: beside the executable; then, for code inside
// libzuvaimg, beside that library and in its private folder, otherwise in the
// private library folder of an installation holding the executable.
std::vector<std::string> huemill_search_paths();
std::string huemill_path_beside_executable();
// <program folder>/<library folder from the program folder>/zuvaimg/libhuemill.so
std::string huemill_path_in_install_libdir();
