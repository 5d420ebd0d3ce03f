// The host layer's locks and the fork handler that holds them: taken before
// fork in one order (a table's builder may allocate, the allocator counts into
// the seam), so neither process can inherit one held by a thread it lacks.

#include "platform/fork_guard.h"

#include <pthread.h>

namespace platform {
namespace {

std::mutex g_build;
std::mutex g_blocks;
std::mutex g_seam;
std::mutex g_debug;
std::mutex g_arena;

void take_all() {
    g_build.lock();
    g_blocks.lock();
    g_seam.lock();
    g_debug.lock();
    g_arena.lock();
}

// The forking thread holds every lock in both processes; it gives them back.
void give_all() {
    g_arena.unlock();
    g_debug.unlock();
    g_seam.unlock();
    g_blocks.unlock();
    g_build.unlock();
}

// Registered when the layer is loaded, before any thread of it can run.
[[maybe_unused]] const int g_registered = pthread_atfork(take_all, give_all, give_all);

}  // namespace

std::mutex& build_lock() { return g_build; }
std::mutex& block_table_lock() { return g_blocks; }
std::mutex& seam_lock() { return g_seam; }
std::mutex& debug_output_lock() { return g_debug; }
std::mutex& page_arena_lock() { return g_arena; }

}  // namespace platform
