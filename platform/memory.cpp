// Global memory blocks on top of calloc, with a handle table so a locked
// pointer leads back to its handle and size. The table is kept under a lock, so
// runs on several threads may allocate and free at once (and fork meanwhile).

#include "platform/memory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/fault_seam.h"
#include "platform/fork_guard.h"

namespace {

struct Entry {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    uint32_t locks = 0;
};

std::unordered_map<HGLOBAL, Entry>& blocks() {
    static std::unordered_map<HGLOBAL, Entry> table;
    return table;
}
std::unordered_map<const void*, HGLOBAL>& owners() {
    static std::unordered_map<const void*, HGLOBAL> table;
    return table;
}
HGLOBAL g_next_handle = 1;
thread_local uint32_t t_refused = 0;
// platform::block_table_lock() guards both tables and the next handle.

Entry* find(HGLOBAL handle) {
    auto it = blocks().find(handle);
    return it == blocks().end() ? nullptr : &it->second;
}

// The start of a small system file, terminated; false when it cannot be read.
bool read_small_file(const char* path, char (&text)[4096]) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t got = 0;
    for (ssize_t n; got < sizeof text - 1 && (n = read(fd, text + got, sizeof text - 1 - got)) > 0;) {
        got += static_cast<size_t>(n);
    }
    close(fd);
    text[got] = '\0';
    return got > 0;
}

// The number after `key` in `text`, or false.
bool number_after(const char* text, const char* key, uint64_t& value) {
    const char* at = std::strstr(text, key);
    if (at == nullptr) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(at + std::strlen(key), &end, 10);
    if (end == at + std::strlen(key)) return false;
    value = v;
    return true;
}

uint64_t room_under(uint64_t limit, uint64_t used) { return limit > used ? limit - used : 0; }

// The room a control group's limit leaves above its usage, read from the two
// files of the group's folder under `mount`; UINT64_MAX when there is no limit.
uint64_t room_in_group(const char* mount, const char* group, const char* limit_file, const char* usage_file) {
    char path[2200];
    char text[4096];
    uint64_t limit = 0, usage = 0;
    if (std::snprintf(path, sizeof path, "%s%s/%s", mount, group, limit_file) >= static_cast<int>(sizeof path) ||
        !read_small_file(path, text) || !number_after(text, "", limit)) {
        return UINT64_MAX;  // also "max": no limit
    }
    std::snprintf(path, sizeof path, "%s%s/%s", mount, group, usage_file);
    if (!read_small_file(path, text) || !number_after(text, "", usage)) return UINT64_MAX;
    return room_under(limit, usage);
}

// Whether the comma-separated list names `word`.
bool lists(const char* list, const char* word) {
    const size_t n = std::strlen(word);
    for (const char* p = list; *p != '\0';) {
        const size_t len = std::strcspn(p, ",");
        if (len == n && std::strncmp(p, word, n) == 0) return true;
        p += len;
        if (*p == ',') ++p;
    }
    return false;
}

// What the process's control groups have left, version 2 or the memory
// controller of version 1; UINT64_MAX when no limit is known.
uint64_t control_group_room() {
    char text[4096];
    if (!read_small_file("/proc/self/cgroup", text)) return UINT64_MAX;
    uint64_t room = UINT64_MAX;
    for (char* line = text; *line != '\0';) {
        char* end = line + std::strcspn(line, "\n");
        const bool last = *end == '\0';
        *end = '\0';
        // "ID:CONTROLLERS:PATH"; version 2 lists no controllers.
        char* first = std::strchr(line, ':');
        char* second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
        if (second != nullptr) {
            *second = '\0';
            const char* controllers = first + 1;
            const char* group = second + 1;
            if (*controllers == '\0') {
                room = std::min(room, room_in_group("/sys/fs/cgroup", group, "memory.max", "memory.current"));
            } else if (lists(controllers, "memory")) {
                room = std::min(room, room_in_group("/sys/fs/cgroup/memory", group, "memory.limit_in_bytes",
                                                    "memory.usage_in_bytes"));
            }
        }
        line = last ? end : end + 1;
    }
    return room;
}

}  // namespace

HGLOBAL GlobalAlloc(uint16_t /*flags*/, uint32_t bytes) {
    // Every block is zero-filled: callers rely on it whatever flags they pass.
    const bool injected = platform::next_allocation_fails(bytes);
    if (bytes == 0) return 0;
    auto* mem = injected || bytes > kMaxGlobalBlock ? nullptr : static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (mem == nullptr) {
        ++t_refused;
        return 0;
    }
    const std::lock_guard hold(platform::block_table_lock());
    HGLOBAL handle = g_next_handle++;
    if (g_next_handle == 0) g_next_handle = 1;
    try {
        blocks()[handle] = Entry{mem, bytes, 0};
        owners()[mem] = handle;
    } catch (const std::bad_alloc&) {
        // No room in the tables: the block fails like any other out of memory.
        blocks().erase(handle);
        std::free(mem);
        ++t_refused;
        return 0;
    }
    platform::adjust_live_blocks(1, bytes);
    return handle;
}

void* GlobalLock(HGLOBAL handle) {
    const std::lock_guard hold(platform::block_table_lock());
    Entry* e = find(handle);
    if (e == nullptr) return nullptr;
    ++e->locks;
    return e->bytes;
}

int GlobalUnlock(HGLOBAL handle) {
    const std::lock_guard hold(platform::block_table_lock());
    Entry* e = find(handle);
    if (e == nullptr || e->locks == 0) return 0;
    return static_cast<int>(--e->locks);
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    const std::lock_guard hold(platform::block_table_lock());
    Entry* e = find(handle);
    if (e == nullptr) return handle;
    owners().erase(e->bytes);
    std::free(e->bytes);
    platform::adjust_live_blocks(-1, -static_cast<int64_t>(e->size));
    blocks().erase(handle);
    return 0;
}

HGLOBAL GlobalHandle(const void* locked) {
    const std::lock_guard hold(platform::block_table_lock());
    auto it = owners().find(locked);
    return it == owners().end() ? 0 : it->second;
}

uint32_t GlobalSize(HGLOBAL handle) {
    const std::lock_guard hold(platform::block_table_lock());
    Entry* e = find(handle);
    return e == nullptr ? 0 : e->size;
}

void hmemcpy(void* dst, const void* src, int32_t bytes) {
    if (bytes > 0) std::memmove(dst, src, static_cast<size_t>(bytes));
}

std::span<uint8_t> global_alloc_locked(uint32_t bytes) {
    HGLOBAL handle = GlobalAlloc(GHND, bytes);
    if (handle == 0) return {};
    auto* mem = static_cast<uint8_t*>(GlobalLock(handle));
    return {mem, bytes};
}

void global_release(const void* locked) {
    if (locked == nullptr) return;
    HGLOBAL handle = GlobalHandle(locked);
    if (handle == 0) return;
    GlobalUnlock(handle);
    GlobalFree(handle);
}

namespace platform {

uint32_t refused_blocks_on_this_thread() { return t_refused; }

uint64_t available_memory() {
    uint64_t room = UINT64_MAX;
    char text[4096];
    uint64_t kib = 0;
    if (read_small_file("/proc/meminfo", text) && number_after(text, "MemAvailable:", kib)) {
        room = kib * 1024;
    } else if (const long pages = sysconf(_SC_AVPHYS_PAGES); pages > 0) {
        room = static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    }
    // The limits count what the process already holds: size and data of statm, in pages.
    uint64_t size = 0, data = 0;
    if (read_small_file("/proc/self/statm", text)) {
        unsigned long long v[6] = {};
        if (std::sscanf(text, "%llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6) {
            const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
            size = v[0] * page;
            data = v[5] * page;
        }
    }
    for (const auto& [resource, used] : {std::pair{RLIMIT_AS, size}, std::pair{RLIMIT_DATA, data}}) {
        rlimit r{};
        if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY) {
            room = std::min<uint64_t>(room, room_under(r.rlim_cur, used));
        }
    }
    return std::min(room, control_group_room());
}

}  // namespace platform
