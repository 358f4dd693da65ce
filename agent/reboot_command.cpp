// Starting the reboot command with posix_spawn, detached from the agent's terminal input.
#include "agent/reboot_command.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <vector>

extern char** environ;

namespace agent {
namespace {

std::vector<pid_t>& running() {
    static std::vector<pid_t> pids;
    return pids;
}

}  // namespace

bool start_reboot_command(const std::string& command, std::string& error) {
    return start_station_command(command, "reboot", error);
}

bool start_station_command(const std::string& command, const std::string& what, std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its input is not the person's terminal, which a program served by the agent may be using.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        error = "cannot start the " + what + " command: " + std::strerror(failed);
        return false;
    }
    running().push_back(pid);
    return true;
}

void reap_reboot_commands() {
    auto& pids = running();
    std::erase_if(pids, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; });
}

}  // namespace agent
