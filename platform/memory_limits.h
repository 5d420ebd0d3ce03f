// The memory the process can count on, from the system and the limits it
// runs under.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
// Bytes of memory the process can still count on: the least of what the system
// has available, the room left under the address-space and data-size limits,
// and the room left in the process's control group. UINT64_MAX when nothing
// says (no /proc, no limits).
uint64_t available_memory();

// The room left under the address-space limit alone, UINT64_MAX when there is
// none. Under it every reservation counts, touched or not: a thread's stack,
// a heap arena.
uint64_t address_space_room();

// What is left under `limit` once `used` is taken: 0, not a wrapped difference,
// when the use is already past the limit.
uint64_t room_under(uint64_t limit, uint64_t used);

// The room the memory limits of the control groups in `self_cgroup` (the text
// of /proc/self/cgroup) leave, and those of every group above them: version 2
// at `root` or `root`/unified, version 1's memory controller at `root`/memory.
// UINT64_MAX when no limit is known ("max", unreadable or malformed files).
uint64_t control_group_room(const std::string& root, const std::string& self_cgroup);

}  // namespace platform
