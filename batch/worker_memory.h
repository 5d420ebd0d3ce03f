// How many workers the memory left to the process has room for: each worker's
// peak depends on the job and the picture format, and the process holds some
// memory of its own before the first frame.
#pragma once

#include <cstdint>
#include <span>

#include "batch/options.h"

namespace batch {

// What the process holds of its own while workers run (program, libraries,
// the plan, the reporting thread), above what it holds when the room is read.
inline constexpr uint64_t kProcessBaselineBytes = uint64_t{4} << 20;

// The most memory one worker holds at once while it develops frames of `job`
// into BMP or PNG pictures, with a margin over what was measured; detect
// counts as the costliest job.
uint64_t worker_peak_bytes(Job job, bool png);

// What a worker reserves of the address space beyond its peak: its thread's
// stack, the size new threads get by default.
uint64_t worker_stack_bytes();

// The workers that `room` bytes leave room for, each at `per_worker` bytes,
// once the baseline is taken: at least 1, at most 4096.
int workers_room_allows(uint64_t room, uint64_t per_worker);

// The costliest job among frames of these sizes (in bytes; a size no job has,
// or a frame that could not be sized, counts as the costliest).
Job costliest_job(std::span<const int64_t> frame_sizes);

}  // namespace batch
