// A command run in an 80x25 pseudo-terminal: started with forkpty, its exec failure reported
// back before the agent goes on, hung up and reaped when the agent ends.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/unique_fd.hpp"

namespace agent {

class pty_program {
    struct started {};  // only start makes one

public:
    pty_program(started, pc::unique_fd master, pid_t pid) : master_(std::move(master)), pid_(pid) {}
    // Runs `command` (looked up on PATH) with the terminal settings `settings` when given.
    // Nothing, with a one-line reason, when it cannot be started.
    static std::unique_ptr<pty_program> start(const std::vector<std::string>& command,
                                              const std::optional<termios>& settings, std::string& error);
    ~pty_program();
    pty_program(const pty_program&) = delete;
    pty_program& operator=(const pty_program&) = delete;

    int master() const { return master_.get(); }
    // The exit code once the program has ended (128 + the signal when a signal ended it).
    std::optional<int> exit_code();

private:

    pc::unique_fd master_;
    pid_t pid_;
    std::optional<int> exit_code_;
};

}  // namespace agent
