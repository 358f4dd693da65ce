// kestro-web as the tests run it: on a free port of 127.0.0.1, in a directory of the test's
// own, its first line (the address with the token) read before the constructor returns and
// its standard error kept in a file the test can read (the log of logins and control).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/agent_process.hpp"

namespace webtest {

class web_process {
public:
    // `environment`: NAME=value settings for it alone.
    web_process(const std::filesystem::path& directory, std::vector<std::string> options,
                std::vector<std::string> environment = {});
    web_process(const web_process&) = delete;
    web_process& operator=(const web_process&) = delete;

    const std::string& address() const { return address_; }  // as printed: with ?token=
    std::string root() const;                                 // "http://127.0.0.1:PORT"
    std::string token() const;
    std::string log() const;  // standard error so far
    // Ends it with SIGTERM; its exit code (-1 when a signal ended it).
    int stop() { return process_.stop(); }

private:
    std::filesystem::path log_;
    testsupport::agent_process process_;
    std::string address_;
};

}  // namespace webtest
