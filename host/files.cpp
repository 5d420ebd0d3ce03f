// The host's file calls over POSIX: handles for files opened to be read, and
// for files created through the durable writer, which take their name only when
// committed. The user names a created file as a shell's redirection does, so
// a link at its name is followed and a device or FIFO is written in place.

#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <string>
#include <unordered_map>

#include "host/fault_seam.h"
#include "platform/writer_parts.h"

namespace {

// Follows symbolic links to the file they finally name (which need not exist).
bool resolve_links(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char buf[PATH_MAX];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
        if (n < 0) return false;
        std::string link(buf, static_cast<size_t>(n));
        if (link.empty() || link[0] != '/') {
            std::string relative = platform::parts::folder_of(path);
            relative += '/';
            relative += link;
            link = std::move(relative);
        }
        path = std::move(link);
    }
    return false;  // a loop of links
}

// Opens without blocking, so a FIFO with no peer cannot hang the run, then
// switches back to blocking transfers.
int open_without_waiting(const char* path, int access) {
    int fd = open(path, access | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

struct OpenEntry {
    platform::parts::Output out;  // fd -1 for a file of the in-memory seam
    bool creating = false;
    const std::vector<uint8_t>* memory_in = nullptr;
    size_t memory_pos = 0;
    std::vector<uint8_t> memory_out;
    bool memory_created = false;
};

std::unordered_map<HFILE, OpenEntry>& open_files() {
    static std::unordered_map<HFILE, OpenEntry> table;
    return table;
}
HFILE g_next_file = 3;
host::MemoryFiles* g_memory = nullptr;

HFILE add_entry(OpenEntry entry) {
    HFILE h = g_next_file++;
    if (g_next_file == INT32_MAX) g_next_file = 3;
    open_files()[h] = std::move(entry);
    host::adjust_live_files(1);
    return h;
}

OpenEntry* find(HFILE h) {
    auto it = open_files().find(h);
    return it == open_files().end() ? nullptr : &it->second;
}

void forget(HFILE h) {
    open_files().erase(h);
    host::adjust_live_files(-1);
}

HFILE open_in_memory(const char* path, uint16_t style) {
    OpenEntry e;
    if ((style & OF_CREATE) != 0) {
        e.memory_created = true;
        e.out.name = path;
        return add_entry(std::move(e));
    }
    auto it = g_memory->find(path);
    if (it == g_memory->end()) return HFILE_ERROR;
    e.memory_in = &it->second;
    return add_entry(std::move(e));
}

}  // namespace

HFILE OpenFile(const char* path, uint16_t style) {
    host::count_open();
    if (path == nullptr) return HFILE_ERROR;
    if (g_memory != nullptr) return open_in_memory(path, style);
    OpenEntry e;
    if ((style & OF_CREATE) != 0) {
        // The handle's entry is made first, so that no failure after the file is
        // opened can leave its temporary file behind.
        const HFILE h = add_entry(OpenEntry{});
        OpenEntry* entry = find(h);
        entry->creating = true;
        int err = 0;
        try {
            // The user names this file as a shell's redirection does: a link is
            // followed, and a device or FIFO is written as it is.
            std::string target = path;
            err = target.empty()          ? ENOENT
                  : resolve_links(target) ? platform::parts::open_folder_for(target, entry->out)
                                          : ELOOP;
            if (err == 0)
                err = platform::parts::open_output(true, platform::parts::OddFile::write_in_place, 07777, entry->out);
        } catch (const std::bad_alloc&) {
            platform::parts::drop_output(entry->out);
            err = ENOMEM;
        }
        if (err == 0) return h;
        forget(h);
        return HFILE_ERROR;
    }
    if ((style & 3) != OF_READ) return HFILE_ERROR;
    e.out.fd = open_without_waiting(path, O_RDONLY);
    if (e.out.fd < 0) return HFILE_ERROR;
    return add_entry(std::move(e));
}

int32_t _hread(HFILE file, void* buffer, int32_t count) {
    const bool short_one = host::next_read_short();
    OpenEntry* e = find(file);
    if (e == nullptr || count < 0 || (count > 0 && buffer == nullptr)) return HFILE_ERROR;
    int32_t want = (short_one && count > 0) ? count - 1 : count;
    auto* out = static_cast<uint8_t*>(buffer);
    if (e->memory_in != nullptr) {
        const size_t left = e->memory_in->size() - e->memory_pos;
        const auto n = static_cast<int32_t>(std::min<size_t>(left, static_cast<size_t>(want)));
        std::copy_n(e->memory_in->data() + e->memory_pos, n, out);
        e->memory_pos += static_cast<size_t>(n);
        return n;
    }
    if (e->out.fd < 0) return HFILE_ERROR;
    int32_t moved = 0;
    while (moved < want) {
        ssize_t n = read(e->out.fd, out + moved, static_cast<size_t>(want - moved));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return moved > 0 ? moved : HFILE_ERROR;
        if (n == 0) break;
        moved += static_cast<int32_t>(n);
    }
    return moved;
}

int32_t _hwrite(HFILE file, const void* buffer, int32_t count) {
    const bool short_one = host::next_write_short();
    OpenEntry* e = find(file);
    if (e == nullptr || count < 0 || (count > 0 && buffer == nullptr)) return HFILE_ERROR;
    int32_t want = (short_one && count > 0) ? count - 1 : count;
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (e->memory_created) {
        e->memory_out.insert(e->memory_out.end(), in, in + want);
        return want;
    }
    if (e->out.fd < 0) return HFILE_ERROR;
    size_t moved = 0;
    platform::parts::write_all(e->out.fd, in, static_cast<size_t>(want), moved);
    if (moved == 0 && want > 0) return HFILE_ERROR;
    return static_cast<int32_t>(moved);
}

HFILE _lclose(HFILE file) {
    OpenEntry* e = find(file);
    if (e == nullptr) return HFILE_ERROR;
    int rc = 0;
    if (e->creating) {
        platform::parts::drop_output(e->out);
    } else if (e->out.fd >= 0) {
        rc = close(e->out.fd);
    }
    forget(file);
    return rc == 0 ? 0 : HFILE_ERROR;
}

namespace host {

bool commit_and_close(HFILE file) {
    OpenEntry* e = find(file);
    if (e == nullptr) return false;
    if (e->memory_created) {
        (*g_memory)[e->out.name] = std::move(e->memory_out);
        forget(file);
        return true;
    }
    if (!e->creating) return _lclose(file) == 0;
    bool ok = false;
    try {
        ok = platform::parts::finish_output(e->out, platform::OutputOptions{}) == 0;
    } catch (const std::bad_alloc&) {
        platform::parts::drop_output(e->out);
    }
    forget(file);
    return ok;
}

void use_memory_files(MemoryFiles* files) { g_memory = files; }

}  // namespace host
