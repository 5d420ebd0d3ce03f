// Helpers shared by the tests: a scratch folder removed on exit, whole-file
// reads and writes, and a guard that resets the host layer's test seam.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/debug_output.h"
#include "host/fault_seam.h"

namespace testing_support {

// Set in a cross build whose tests run under a user-mode emulator: it keeps
// address-space and data-size limits to itself, and hands signals on late.
constexpr bool kUnderEmulator = ZUVA_UNDER_EMULATOR != 0;

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/zuvaimg-test-XXXXXX";
        const char* made = mkdtemp(tmpl);
        path_ = made != nullptr ? made : "/tmp";
    }
    ~TempDir() { remove_tree(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names in the folder, "." and ".." left out.
    std::vector<std::string> entries() const { return entries_of(path_); }
    static std::vector<std::string> entries_of(const std::string& folder) {
        std::vector<std::string> names;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            closedir(d);
        }
        return names;
    }

private:
    static void remove_tree(const std::string& p) {
        if (DIR* d = opendir(p.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                const std::string child = p + "/" + n;
                struct stat st {};
                if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                    chmod(child.c_str(), 0700);
                    remove_tree(child);
                } else {
                    unlink(child.c_str());
                }
            }
            closedir(d);
        }
        rmdir(p.c_str());
    }
    std::string path_;
};

// Starts a program (looked for on PATH when the name has no slash) with its
// output and error on /dev/null; its pid, or -1.
inline pid_t spawn_quietly(const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

inline bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Whether the scratch folder's file system makes unnamed files; without them
// the writer falls back to named temporary files, which a SIGKILL can leave behind.
inline bool unnamed_files_work() {
    const int fd = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

inline bool file_exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Seeded pseudo-random bytes (xorshift), the same on every run.
inline std::vector<uint8_t> seeded_bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    uint32_t x = seed != 0 ? seed : 0x9E3779B9u;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

// Resets the seam and captures debugger lines for the life of the guard.
class SeamGuard {
public:
    SeamGuard() {
        host::reset_tally();
        host::capture_debug_output(&lines);
        live_blocks = host::tally().live_blocks;
        live_files = host::tally().live_files;
    }
    ~SeamGuard() {
        host::reset_tally();
        host::capture_debug_output(nullptr);
        host::record_allocation_sizes(nullptr);
    }
    SeamGuard(const SeamGuard&) = delete;
    SeamGuard& operator=(const SeamGuard&) = delete;
    bool nothing_leaked() const {
        return host::tally().live_blocks == live_blocks && host::tally().live_files == live_files;
    }
    std::vector<std::string> lines;
    int32_t live_blocks = 0;
    int32_t live_files = 0;
};

// FNV-1a, 64 bits, as 16 hex digits: the digest the tests pin files and
// streams by (enough to tell any changed byte apart).
inline std::string fnv1a_hex(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace testing_support
