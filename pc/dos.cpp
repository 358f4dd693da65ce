// DOS services: the command interpreter and the end of the program.
#include "pc/dos.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <termios.h>

#include <cerrno>
#include <csignal>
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

volatile std::sig_atomic_t running_group = 0;

// Whether a command can be run as a job of its own: standard input is the terminal and this
// program's group has it.
bool job_control() { return ::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

// Gives the terminal's foreground to `group`; SIGTTOU is held off, since the caller may be in
// a background group when it takes the terminal back.
void give_terminal_to(pid_t group) {
    sigset_t ttou, saved;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &saved);
    ::tcsetpgrp(STDIN_FILENO, group);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// Waits for the command to end. When it stops, the program stops with it (the host gives the
// terminal back and stops), and once continued both go on: the command gets the terminal back
// and SIGCONT.
int wait_for(pid_t child, bool own_group, host& h) {
    int status = 0;
    for (;;) {
        const pid_t got = waitpid(child, &status, own_group ? WUNTRACED : 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (!WIFSTOPPED(status)) break;
        give_terminal_to(::getpgrp());
        h.stop_with_child();
        give_terminal_to(child);
        ::killpg(child, SIGCONT);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int run_interpreter(const std::string& interpreter, std::string_view line, host& h) {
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
    sigaddset(&defaults, SIGTSTP);
    sigaddset(&defaults, SIGCONT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const bool own_group = job_control();
    if (own_group) {
        // A group of its own, made the terminal's foreground in the child before it runs.
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_addtcsetpgrp_np(&actions, STDIN_FILENO);
    }
    posix_spawnattr_setflags(&attributes, flags);

    pid_t child = 0;
    const int failed = posix_spawnp(&child, interpreter.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed) return -1;
    if (own_group) running_group = child;
    const int status = wait_for(child, own_group, h);
    if (own_group) {
        running_group = 0;
        give_terminal_to(::getpgrp());
    }
    return status;
}

}  // namespace

int command_process_group() { return running_group; }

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
        status = run_interpreter(interpreter, command_line, h);
    }
    h.resume();
    return status;
}

void exit(int code, bool keep_screen) {
    current_host().shutdown(keep_screen);
    std::exit(code);
}

}  // namespace pc
