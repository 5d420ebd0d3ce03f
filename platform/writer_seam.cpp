// The durable writer's test seam: set only by tests, before any output is
// written, and read by the writer at each of its steps.

#include <vector>

#include "platform/writer_parts.h"

namespace platform {
namespace {

std::vector<FileStep>* g_steps = nullptr;
void (*g_step_hook)(FileStep) = nullptr;
bool g_refuse_unnamed = false;
std::vector<uint64_t>* g_supplied_names = nullptr;
FileStep g_failing_step = FileStep::open_unnamed;
int g_failing_err = 0;

}  // namespace

namespace parts {

// Records the step; returns the errno value a test makes it fail with, or 0.
int note(FileStep step) {
    if (g_steps != nullptr) g_steps->push_back(step);
    if (g_step_hook != nullptr) g_step_hook(step);
    return step == g_failing_step ? g_failing_err : 0;
}

bool unnamed_files_refused() { return g_refuse_unnamed; }

bool supplied_name_value(uint64_t& value) {
    if (g_supplied_names == nullptr || g_supplied_names->empty()) return false;
    value = g_supplied_names->front();
    g_supplied_names->erase(g_supplied_names->begin());
    return true;
}

}  // namespace parts

void record_file_steps(std::vector<FileStep>* log) { g_steps = log; }
void watch_file_steps(void (*hook)(FileStep step)) { g_step_hook = hook; }
void refuse_unnamed_files(bool refuse) { g_refuse_unnamed = refuse; }
void supply_temp_names(std::vector<uint64_t>* values) { g_supplied_names = values; }
void fail_file_step(FileStep step, int err) {
    g_failing_step = step;
    g_failing_err = err;
}

}  // namespace platform
