// DOS services: the command interpreter and the end of the program.
#include "pc/dos.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pc/host.hpp"

extern char** environ;

namespace pc {
namespace {

std::filesystem::path own_directory() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path(error) : exe.parent_path();
}

std::filesystem::path& stored_directory() {
    static std::filesystem::path dir = own_directory();
    return dir;
}

// The environment for a command: ours, with the program's directory first on PATH.
std::vector<std::string> command_environment() {
    std::vector<std::string> env;
    std::string path = "PATH=" + program_directory().string();
    bool had_path = false;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("PATH=", 0) == 0) {
            path += ":" + entry.substr(5);
            had_path = true;
        } else {
            env.push_back(std::move(entry));
        }
    }
    if (!had_path) path += ":/usr/local/bin:/usr/bin:/bin";
    env.push_back(std::move(path));
    return env;
}

// Ignores interrupt and quit in the console while a command runs, as system(3) does, and
// restores them afterwards.
class signals_held_for_child {
public:
    signals_held_for_child() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGINT, &ignore, &old_int_);
        sigaction(SIGQUIT, &ignore, &old_quit_);
    }
    ~signals_held_for_child() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGQUIT, &old_quit_, nullptr);
    }
    signals_held_for_child(const signals_held_for_child&) = delete;
    signals_held_for_child& operator=(const signals_held_for_child&) = delete;

private:
    struct sigaction old_int_ {}, old_quit_ {};
};

int run_interpreter(const std::string& interpreter, std::string_view line) {
    std::vector<std::string> env = command_environment();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string command(line);
    std::string dash_c = "-c";
    std::string program = interpreter;
    char* argv[] = {program.data(), dash_c.data(), command.data(), nullptr};

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const int failed = posix_spawnp(&child, interpreter.c_str(), nullptr, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    if (failed) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

std::filesystem::path program_directory() { return stored_directory(); }
void set_program_directory(std::filesystem::path dir) { stored_directory() = std::move(dir); }

int system(std::string_view command_line) {
    const char* comspec = std::getenv("COMSPEC");
    const std::string interpreter = (comspec && *comspec) ? comspec : "/bin/sh";
    host& h = current_host();
    h.suspend();
    int status;
    {
        signals_held_for_child held;
        status = run_interpreter(interpreter, command_line);
    }
    h.resume();
    return status;
}

void exit(int code, bool keep_screen) {
    current_host().shutdown(keep_screen);
    std::exit(code);
}

}  // namespace pc
