// The debugger-output line of the host: diagnostics go to standard error, or
// to a capture list that tests install.
#pragma once

#include <string>
#include <vector>

void OutputDebugString(const char* text);

namespace host {
// While set, lines are appended here instead of being written to stderr.
void capture_debug_output(std::vector<std::string>* sink);
}  // namespace host
