// The setting KESTRO_IDENTITY, and the session module loaded for it: only then does the
// console take in the session code and the crypto library it needs.
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>

#include "link/sessions.hpp"

namespace nodelink {
namespace {

std::optional<session_setting>& setting() {
    static std::optional<session_setting> s;
    return s;
}

// The program's own folder.
std::string program_folder() {
    std::array<char, 4096> path{};
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return ".";
    std::string p(path.data(), static_cast<std::size_t>(n));
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

session_setting load() {
    session_setting s;
    const char* identity = std::getenv(identity_variable);
    if (!identity || !*identity) return s;
    s.wanted = true;
    const std::string module = session_module_path();
    // Kept loaded for the program's life: the table's code lives in it.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        s.problem = std::string(identity_variable) + ": the session module cannot be loaded: " + ::dlerror();
        return s;
    }
    using open_function = session_table* (*)(std::string*);
    const auto open = reinterpret_cast<open_function>(::dlsym(handle, "kestro_open_session_table"));
    if (!open) {
        s.problem = std::string(identity_variable) + ": " + module + " is not Kestro's session module";
        return s;
    }
    s.table.reset(open(&s.problem));
    return s;
}

}  // namespace

session_setting& sessions() {
    if (!setting()) setting() = load();
    return *setting();
}

void reset_sessions(std::unique_ptr<session_table> table) {
    setting().reset();
    if (!table) return;
    session_setting s;
    s.wanted = true;
    s.table = std::move(table);
    setting() = std::move(s);
}

std::string session_module_path() { return program_folder() + "/" + KESTRO_SESSION_MODULE; }

}  // namespace nodelink
