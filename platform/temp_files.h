// The writer's temporary files: the named ones of writes under way, removed
// when a signal ends the process, and the leftovers of writers killed outright.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Removes the named temporary files of writes still in progress, and makes
// sure no new one is made. Safe to call from a signal handler; meant for one
// that is about to end the process.
void remove_pending_temp_files();

// Removes the temporary files in the folder open as `folder` that a writer
// killed outright (a SIGKILL, a crash) left there: those whose writer's lock is
// gone and that nothing has written to for kStaleSeconds, so that a live
// writer's file is kept where its lock cannot be seen (another host writing
// into a share, a file system without locks). Returns how many it removed.
inline constexpr int64_t kStaleSeconds = 3600;
int remove_stale_temp_files(int folder);
int remove_stale_temp_files(const std::string& folder);

// The temporary name a value gives in `folder`.
std::string temp_name_for(const std::string& folder, uint64_t value);

}  // namespace platform
