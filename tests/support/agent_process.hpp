// A program the end-to-end tests start beside the one under test (kestro-agent, mostly), or
// the one under test itself (kestro-web): its first line of standard output is read before the
// constructor returns, so a test starts once the program has said it is ready (the agent prints
// its node address first, kestro-web the address to open). It ends with the test that started it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A UDP port on 127.0.0.1 that was free a moment ago.
int free_udp_port();

// Runs `arguments[0]` with `arguments` to its end, standard output on /dev/null; its exit
// status (-1 when it did not exit).
int run_to_end(const std::vector<std::string>& arguments);

struct process_options {
    std::filesystem::path directory;       // where it runs; empty: the test's own folder
    std::vector<std::string> environment;  // NAME=value settings for it alone
    std::filesystem::path error_file;      // its standard error; empty: /dev/null
};

class agent_process {
public:
    // Runs `arguments[0]` with `arguments`, standard input on /dev/null.
    explicit agent_process(std::vector<std::string> arguments, process_options options = {});
    ~agent_process();
    agent_process(const agent_process&) = delete;
    agent_process& operator=(const agent_process&) = delete;

    // Ends the program (SIGTERM) and waits for it; its exit code (-1 when a signal ended it, or
    // when it had ended before). The destructor does it too.
    int stop();
    // The first line it printed, without its line end; empty if it printed none.
    const std::string& first_line() const { return first_line_; }

private:
    pid_t pid_ = -1;
    std::string first_line_;
};

}  // namespace testsupport
