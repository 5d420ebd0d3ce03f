// Binds the colour library with dlopen. Only absolute paths are opened, so the
// working folder (or any search path) can never supply the library.

#include "front/huemill_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace {

// The installation's library folder, given by the build.
constexpr const char* kInstallLibdir = ZUVA_INSTALL_LIBDIR;

const HuemillCalls* g_override = nullptr;

const HuemillCalls* load_once() {
    static HuemillCalls calls;
    static const bool loaded = [] {
        for (const std::string& path : {huemill_path_beside_executable(), huemill_path_in_install_libdir()}) {
            if (!path.empty() && load_huemill_from(path, calls)) return true;
        }
        return false;
    }();
    return loaded ? &calls : nullptr;
}

}  // namespace

std::string huemill_path_beside_executable() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string exe(buf, static_cast<size_t>(n));
    const auto slash = exe.find_last_of('/');
    if (exe[0] != '/' || slash == std::string::npos) return {};
    return exe.substr(0, slash + 1) + kHuemillFileName;
}

std::string huemill_path_in_install_libdir() {
    const std::string dir = kInstallLibdir;
    if (dir.empty() || dir[0] != '/') return {};
    return dir + "/" + kHuemillFileName;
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
    if (g_override != nullptr) {
        return (g_override->process_color != nullptr && g_override->white_balance != nullptr) ? g_override : nullptr;
    }
    return load_once();
}

void set_huemill_override(const HuemillCalls* calls) { g_override = calls; }
