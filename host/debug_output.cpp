// OutputDebugString writes its text unchanged to standard error, one whole line
// at a time when several threads write at once.

#include "host/debug_output.h"

#include <cstdio>

#include "platform/fork_guard.h"

namespace {
std::vector<std::string>* g_sink = nullptr;
}  // namespace

void OutputDebugString(const char* text) {
    if (text == nullptr) return;
    const std::lock_guard hold(platform::debug_output_lock());
    if (g_sink != nullptr) {
        g_sink->emplace_back(text);
        return;
    }
    std::fputs(text, stderr);
}

namespace host {
void capture_debug_output(std::vector<std::string>* sink) {
    const std::lock_guard hold(platform::debug_output_lock());
    g_sink = sink;
}
}  // namespace host
