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
#include <string>
#include <unordered_map>

#include "platform/fault_seam.h"
#include "platform/fork_guard.h"
#include "platform/page_arena.h"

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

// The number after `key` in `text`, or false: at least one digit, then the
// end of the text, a space or a line's end ("max", "-1", "12k" are no number).
bool number_after(const char* text, const char* key, uint64_t& value) {
    const char* at = std::strstr(text, key);
    if (at == nullptr) return false;
    at += std::strlen(key);
    while (*at == ' ' || *at == '\t') ++at;
    uint64_t v = 0;
    const char* p = at;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const auto digit = static_cast<uint64_t>(*p - '0');
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    if (p == at || (*p != '\0' && *p != '\n' && *p != ' ' && *p != '\t')) return false;
    value = v;
    return true;
}

// The room one control group's limit leaves above its usage, read from the two
// files of its folder; UINT64_MAX when there is no limit ("max") or no such files.
uint64_t room_in_folder(const std::string& folder, const char* limit_file, const char* usage_file) {
    char text[4096];
    uint64_t limit = 0, usage = 0;
    if (!read_small_file((folder + "/" + limit_file).c_str(), text) || !number_after(text, "", limit)) {
        return UINT64_MAX;
    }
    if (!read_small_file((folder + "/" + usage_file).c_str(), text) || !number_after(text, "", usage)) {
        return UINT64_MAX;
    }
    return platform::room_under(limit, usage);
}

// The least room of the group at `group` under the mount `mount` and of every
// group above it up to the mount's own folder: a limit on a parent holds its
// children too. Inside a container whose mount shows only its own group, the
// path is not there and the mount's own files are what count.
uint64_t room_in_group(const std::string& mount, std::string group, const char* limit_file, const char* usage_file) {
    uint64_t room = UINT64_MAX;
    for (;;) {
        while (!group.empty() && group.back() == '/') group.pop_back();
        room = std::min(room, room_in_folder(mount + group, limit_file, usage_file));
        if (group.empty()) return room;
        group.erase(group.find_last_of('/'));  // every group's path starts with a slash
    }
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

}  // namespace

HGLOBAL GlobalAlloc(uint16_t /*flags*/, uint32_t bytes) {
    // Every block is zero-filled: callers rely on it whatever flags they pass.
    const bool injected = platform::next_allocation_fails(bytes);
    if (bytes == 0) return 0;
    auto* mem = injected || bytes > kMaxGlobalBlock ? nullptr : platform::take_zeroed_block(bytes);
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
        platform::give_back_block(mem, bytes);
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
    Entry gone;
    {
        const std::lock_guard hold(platform::block_table_lock());
        Entry* e = find(handle);
        if (e == nullptr) return handle;
        gone = *e;
        owners().erase(e->bytes);
        platform::adjust_live_blocks(-1, -static_cast<int64_t>(e->size));
        blocks().erase(handle);
    }
    // Outside the lock: giving back a large block may unmap it, which other
    // threads' allocations need not wait for.
    platform::give_back_block(gone.bytes, gone.size);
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

uint64_t room_under(uint64_t limit, uint64_t used) { return limit > used ? limit - used : 0; }

uint64_t control_group_room(const std::string& root, const std::string& self_cgroup) {
    uint64_t room = UINT64_MAX;
    for (size_t at = 0; at < self_cgroup.size();) {
        size_t end = self_cgroup.find('\n', at);
        if (end == std::string::npos) end = self_cgroup.size();
        const std::string line = self_cgroup.substr(at, end - at);
        at = end + 1;
        // "ID:CONTROLLERS:PATH"; version 2 lists no controllers.
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (group.empty() || group[0] != '/') continue;
        if (controllers.empty()) {
            // The unified layout mounts version 2 at the root, the hybrid one beside version 1.
            for (const char* mount : {"", "/unified"}) {
                room = std::min(room, room_in_group(root + mount, group, "memory.max", "memory.current"));
            }
        } else if (lists(controllers.c_str(), "memory")) {
            room = std::min(room,
                            room_in_group(root + "/memory", group, "memory.limit_in_bytes", "memory.usage_in_bytes"));
        }
    }
    return room;
}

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
    if (read_small_file("/proc/self/cgroup", text)) room = std::min(room, control_group_room("/sys/fs/cgroup", text));
    return room;
}

}  // namespace platform
