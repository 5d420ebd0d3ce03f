// The memory the process can count on: what the system has available, and the
// room its address-space, data-size and control-group limits leave.

#include "platform/memory_limits.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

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

namespace platform {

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

namespace {

// Size and data of the process as statm gives them, in bytes (0 when unknown).
std::pair<uint64_t, uint64_t> size_and_data() {
    char text[4096];
    if (!read_small_file("/proc/self/statm", text)) return {0, 0};
    unsigned long long v[6] = {};
    if (std::sscanf(text, "%llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
        return {0, 0};
    const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    return {v[0] * page, v[5] * page};
}

}  // namespace

uint64_t available_memory() {
    uint64_t room = UINT64_MAX;
    char text[4096];
    uint64_t kib = 0;
    if (read_small_file("/proc/meminfo", text) && number_after(text, "MemAvailable:", kib)) {
        room = kib * 1024;
    } else if (const long pages = sysconf(_SC_AVPHYS_PAGES); pages > 0) {
        room = static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    }
    // The limits count what the process already holds.
    const auto [size, data] = size_and_data();
    for (const auto& [resource, used] : {std::pair{RLIMIT_AS, size}, std::pair{RLIMIT_DATA, data}}) {
        rlimit r{};
        if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY) {
            room = std::min<uint64_t>(room, room_under(r.rlim_cur, used));
        }
    }
    if (read_small_file("/proc/self/cgroup", text)) room = std::min(room, control_group_room("/sys/fs/cgroup", text));
    return room;
}

uint64_t address_space_room() {
    rlimit r{};
    if (getrlimit(RLIMIT_AS, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return room_under(r.rlim_cur, size_and_data().first);
}

}  // namespace platform
