// The colour library for the WebAssembly build: linked into the module, so the
// library frame job finds its two entry points without loading anything.

#include <atomic>

#include "core/huemill_loader.h"

namespace {

constexpr HuemillCalls kLinked{&HUEM_PROCESSCOLOR, &HUEM_WHITEBALANCE};
std::atomic<const HuemillCalls*> g_override = nullptr;

}  // namespace

const HuemillCalls* huemill_calls() {
    if (const HuemillCalls* forced = g_override.load()) {
        return (forced->process_color != nullptr && forced->white_balance != nullptr) ? forced : nullptr;
    }
    return &kLinked;
}

void set_huemill_override(const HuemillCalls* calls) { g_override.store(calls); }
