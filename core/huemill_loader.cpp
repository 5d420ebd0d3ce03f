// Binds the colour library with dlopen. Only absolute paths are opened, and each
// is made from where the running program or libzuvaimg lies, so neither the
// working folder nor any search path can supply the library.

#include "core/huemill_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/fork_guard.h"

namespace {

// The installation's private folder for the library, relative to the program's
// folder and to the library folder, as the build lays the installation out.
constexpr const char* kLibdirFromBindir = ZUVA_LIBDIR_FROM_BINDIR;
constexpr const char* kPrivateFolder = ZUVA_PRIVATE_LIBDIR_NAME;

std::atomic<const HuemillCalls*> g_override = nullptr;

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

std::string executable_path() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return {buf, static_cast<size_t>(n)};
}

std::string executable_folder() { return folder_of(executable_path()); }

bool same_file(const char* a, const char* b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The folder of the shared library this code was linked into; empty when it is
// part of the program itself.
std::string shared_library_folder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&huemill_calls), &info) == 0 || info.dli_fname == nullptr) return {};
    // The link's target by name as well: under a user-mode emulator the link
    // reads as the running program, but stat follows it to the emulator.
    if (info.dli_fname[0] != '/' || same_file(info.dli_fname, "/proc/self/exe") ||
        same_file(info.dli_fname, executable_path().c_str())) {
        return {};
    }
    return folder_of(info.dli_fname);
}

struct Loaded {
    HuemillCalls calls;
    bool ok = false;
};

const HuemillCalls* load_once() {
    // Loaded once, under the lock fork waits for: a child never inherits a load
    // half done.
    const Loaded& loaded = platform::built_once<Loaded>([] {
        Loaded found;
        for (const std::string& path : huemill_search_paths()) {
            if (load_huemill_from(path, found.calls)) {
                found.ok = true;
                break;
            }
        }
        return found;
    });
    return loaded.ok ? &loaded.calls : nullptr;
}

}  // namespace

std::string huemill_path_beside_executable() {
    const std::string folder = executable_folder();
    return folder.empty() ? std::string() : folder + kHuemillFileName;
}

std::string huemill_path_in_install_libdir() {
    const std::string folder = executable_folder();
    if (folder.empty()) return {};
    return folder + kLibdirFromBindir + "/" + kPrivateFolder + "/" + kHuemillFileName;
}

std::vector<std::string> huemill_search_paths() {
    std::vector<std::string> paths;
    if (std::string beside = huemill_path_beside_executable(); !beside.empty()) paths.push_back(beside);
    if (const std::string library = shared_library_folder(); !library.empty()) {
        paths.push_back(library + kHuemillFileName);
        paths.push_back(library + kPrivateFolder + "/" + kHuemillFileName);
    } else if (std::string installed = huemill_path_in_install_libdir(); !installed.empty()) {
        paths.push_back(installed);
    }
    return paths;
}

bool load_huemill_from(const std::string& path, HuemillCalls& out) {
    // A name without a leading slash would make dlopen search; refuse it.
    if (path.empty() || path[0] != '/') return false;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return false;
    HuemillCalls found;
    found.process_color = reinterpret_cast<decltype(found.process_color)>(dlsym(handle, "HUEM_PROCESSCOLOR"));
    found.white_balance = reinterpret_cast<decltype(found.white_balance)>(dlsym(handle, "HUEM_WHITEBALANCE"));
    if (found.process_color == nullptr || found.white_balance == nullptr) {
        dlclose(handle);
        return false;
    }
    // The library stays loaded for the rest of the process.
    out = found;
    return true;
}

const HuemillCalls* huemill_calls() {
    if (const HuemillCalls* forced = g_override.load()) {
        return (forced->process_color != nullptr && forced->white_balance != nullptr) ? forced : nullptr;
    }
    return load_once();
}

void set_huemill_override(const HuemillCalls* calls) { g_override.store(calls); }
