// OutputDebugString writes its text unchanged to standard error.

#include "platform/debug_output.h"

#include <cstdio>

namespace {
std::vector<std::string>* g_sink = nullptr;
}

void OutputDebugString(const char* text) {
    if (text == nullptr) return;
    if (g_sink != nullptr) {
        g_sink->emplace_back(text);
        return;
    }
    std::fputs(text, stderr);
}

namespace platform {
void capture_debug_output(std::vector<std::string>* sink) { g_sink = sink; }
}  // namespace platform
