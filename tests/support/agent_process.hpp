// A program the end-to-end tests start beside the one under test (kestro-agent, mostly): its
// first line of standard output is read before the constructor returns, so a test starts once
// the program has said it is ready (the agent prints its node address first).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// A UDP port on 127.0.0.1 that was free a moment ago.
int free_udp_port();

// Runs `arguments[0]` with `arguments` to its end, standard output on /dev/null; its exit
// status (-1 when it did not exit).
int run_to_end(const std::vector<std::string>& arguments);

class agent_process {
public:
    // Runs `arguments[0]` with `arguments`, standard input and error on /dev/null.
    explicit agent_process(std::vector<std::string> arguments);
    ~agent_process();
    agent_process(const agent_process&) = delete;
    agent_process& operator=(const agent_process&) = delete;

    // Ends the program (SIGTERM) and waits for it; the destructor does it too.
    void stop();
    // The first line it printed, without its line end; empty if it printed none.
    const std::string& first_line() const { return first_line_; }

private:
    pid_t pid_ = -1;
    std::string first_line_;
};

}  // namespace testsupport
