// POSIX implementation of the host file calls. Output files are replaced
// atomically: exclusive temporary file with a random name, fsync, rename, fsync
// of the folder. Devices, FIFOs and the like are written directly.

#include "platform/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <unordered_map>

#include "platform/fault_seam.h"

namespace {

struct OpenEntry {
    int fd = -1;         // -1 for a file of the in-memory seam
    std::string temp;    // temporary file of a replacement; empty otherwise
    std::string target;  // file the temporary replaces on commit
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
platform::MemoryFiles* g_memory = nullptr;

HFILE add_entry(OpenEntry entry) {
    HFILE h = g_next_file++;
    if (g_next_file == INT32_MAX) g_next_file = 3;
    open_files()[h] = std::move(entry);
    platform::adjust_live_files(1);
    return h;
}

OpenEntry entry_for(int fd, std::string temp = {}, std::string target = {}) {
    OpenEntry e;
    e.fd = fd;
    e.temp = std::move(temp);
    e.target = std::move(target);
    return e;
}

std::string folder_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows symbolic links to the file they finally name (which need not exist).
bool resolve_links(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char buf[PATH_MAX];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
        if (n < 0) return false;
        std::string link(buf, static_cast<size_t>(n));
        path = (!link.empty() && link[0] == '/') ? link : folder_of(path) + "/" + link;
    }
    return false;  // a loop of links
}

int open_temp_beside(const std::string& target, std::string& temp_path) {
    const std::string folder = folder_of(target);
    for (int attempt = 0; attempt < 64; ++attempt) {
        uint64_t r = 0;
        if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return -1;
        static const char digits[] = "0123456789abcdef";
        std::string name = folder + "/.zuvaimg-";
        for (int i = 0; i < 16; ++i) name += digits[(r >> (4 * i)) & 15];
        name += ".tmp";
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            temp_path = std::move(name);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Opens without blocking, so a FIFO with no peer cannot hang the run, then
// switches back to blocking transfers.
HFILE open_without_waiting(const char* path, int access) {
    int fd = open(path, access | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return HFILE_ERROR;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return add_entry(entry_for(fd));
}

HFILE open_for_creation(const char* path) {
    std::string target = path;
    if (target.empty() || !resolve_links(target)) return HFILE_ERROR;
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return HFILE_ERROR;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or FIFO cannot be replaced: write it as it is.
        return open_without_waiting(target.c_str(), O_WRONLY);
    }
    std::string temp;
    int fd = open_temp_beside(target, temp);
    if (fd < 0) return HFILE_ERROR;
    // A replaced file keeps its permission bits; a new one has 0666 under the umask.
    if (exists && fchmod(fd, st.st_mode & 07777) != 0) {
        close(fd);
        unlink(temp.c_str());
        return HFILE_ERROR;
    }
    return add_entry(entry_for(fd, std::move(temp), std::move(target)));
}

OpenEntry* find(HFILE h) {
    auto it = open_files().find(h);
    return it == open_files().end() ? nullptr : &it->second;
}

void forget(HFILE h) {
    open_files().erase(h);
    platform::adjust_live_files(-1);
}

HFILE open_in_memory(const char* path, uint16_t style) {
    OpenEntry e;
    if ((style & OF_CREATE) != 0) {
        e.memory_created = true;
        e.target = path;
        return add_entry(std::move(e));
    }
    auto it = g_memory->find(path);
    if (it == g_memory->end()) return HFILE_ERROR;
    e.memory_in = &it->second;
    return add_entry(std::move(e));
}

}  // namespace

HFILE OpenFile(const char* path, uint16_t style) {
    platform::count_open();
    if (path == nullptr) return HFILE_ERROR;
    if (g_memory != nullptr) return open_in_memory(path, style);
    if ((style & OF_CREATE) != 0) return open_for_creation(path);
    if ((style & 3) == OF_READ) return open_without_waiting(path, O_RDONLY);
    return HFILE_ERROR;
}

int32_t _hread(HFILE file, void* buffer, int32_t count) {
    const bool short_one = platform::next_read_short();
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
    if (e->fd < 0) return HFILE_ERROR;
    int32_t moved = 0;
    while (moved < want) {
        ssize_t n = read(e->fd, out + moved, static_cast<size_t>(want - moved));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return moved > 0 ? moved : HFILE_ERROR;
        if (n == 0) break;
        moved += static_cast<int32_t>(n);
    }
    return moved;
}

int32_t _hwrite(HFILE file, const void* buffer, int32_t count) {
    const bool short_one = platform::next_write_short();
    OpenEntry* e = find(file);
    if (e == nullptr || count < 0 || (count > 0 && buffer == nullptr)) return HFILE_ERROR;
    int32_t want = (short_one && count > 0) ? count - 1 : count;
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (e->memory_created) {
        e->memory_out.insert(e->memory_out.end(), in, in + want);
        return want;
    }
    if (e->fd < 0) return HFILE_ERROR;
    int32_t moved = 0;
    while (moved < want) {
        ssize_t n = write(e->fd, in + moved, static_cast<size_t>(want - moved));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return moved > 0 ? moved : HFILE_ERROR;
        moved += static_cast<int32_t>(n);
    }
    return moved;
}

HFILE _lclose(HFILE file) {
    OpenEntry* e = find(file);
    if (e == nullptr) return HFILE_ERROR;
    int rc = e->fd >= 0 ? close(e->fd) : 0;
    if (!e->temp.empty()) unlink(e->temp.c_str());
    forget(file);
    return rc == 0 ? 0 : HFILE_ERROR;
}

namespace platform {

bool commit_and_close(HFILE file) {
    OpenEntry* e = find(file);
    if (e == nullptr) return false;
    if (e->memory_created) {
        (*g_memory)[e->target] = std::move(e->memory_out);
        forget(file);
        return true;
    }
    if (e->temp.empty()) return _lclose(file) == 0;
    bool ok = fsync(e->fd) == 0;
    ok = (close(e->fd) == 0) && ok;
    ok = ok && rename(e->temp.c_str(), e->target.c_str()) == 0;
    if (!ok) {
        unlink(e->temp.c_str());
        forget(file);
        return false;
    }
    // Make the rename itself durable.
    int dir = open(folder_of(e->target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    forget(file);
    return true;
}

void use_memory_files(MemoryFiles* files) { g_memory = files; }

}  // namespace platform
