// Files of the host: open, read and write a 32-bit count in one call, close.
// A file opened for creation is built as a temporary file in its folder and only
// takes the named file's place when committed, so a failed write loses nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using HFILE = int32_t;
inline constexpr HFILE HFILE_ERROR = -1;

inline constexpr uint16_t OF_READ = 0x0000;
inline constexpr uint16_t OF_WRITE = 0x0001;
inline constexpr uint16_t OF_CREATE = 0x1000;

HFILE OpenFile(const char* path, uint16_t style);
// Move `count` bytes, looping over partial transfers; return the count moved
// (short at end of file or on error, HFILE_ERROR if nothing could be moved).
// The host's names for these calls, which the conversion code uses as they stand.
int32_t _hread(HFILE file, void* buffer, int32_t count);         // NOLINT(bugprone-reserved-identifier)
int32_t _hwrite(HFILE file, const void* buffer, int32_t count);  // NOLINT(bugprone-reserved-identifier)
// Closes the file. A created file that was not committed is discarded: its
// temporary file is removed and the named file stays as it was.
HFILE _lclose(HFILE file);  // NOLINT(bugprone-reserved-identifier): the host's name

namespace host {
// Finishes a file opened with OF_CREATE: flushes it to stable storage, puts it in
// place of the named file, closes it and flushes the folder. On any failure the
// temporary file is removed, the handle closed, and false returned.
bool commit_and_close(HFILE file);

// Test seam: while set, files are read from and created in this map (path to
// contents) instead of the file system. Created files appear on commit.
using MemoryFiles = std::map<std::string, std::vector<uint8_t>>;
void use_memory_files(MemoryFiles* files);

}  // namespace host
