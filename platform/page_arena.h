// Zero-filled memory blocks for the host's allocator. Once a program takes the
// arena into use, large blocks are carved from a few big mappings on 2 MiB
// pages, so a frame's planes cost a handful of page faults instead of one per
// 4 KiB, and a block given back is reused (zeroed again) instead of unmapped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Blocks of at least this many bytes come from the arena's mappings, once it
// is in use; smaller ones from the C library's heap.
inline constexpr size_t kArenaSmallestBlock = size_t{64} << 10;

// A zero-filled block of `bytes` (not 0), aligned to 16 bytes, 64 from the
// arena; null when no memory can be found for it. Safe from any thread.
uint8_t* take_zeroed_block(size_t bytes);

// Gives back a block from take_zeroed_block with the size it was asked for.
void give_back_block(uint8_t* block, size_t bytes);

// Takes the arena into use for the rest of the process: for a program that
// develops one frame and ends, where fresh pages are most of its cost. Its
// chunks stay mapped, so a program whose workers share a memory limit (the
// batch) keeps to the C library's heap, which returns freed blocks. Does
// nothing under AddressSanitizer (which then sees every block's bounds) or off
// Linux.
void use_page_arena();

// Whether use_page_arena() took the arena into use.
bool page_arena_in_use();

}  // namespace platform
