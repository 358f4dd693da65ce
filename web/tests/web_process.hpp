// kestro-web as the tests run it: on a free port of 127.0.0.1, in a directory of the test's
// own, its first line (the address with the token) read before the constructor returns and
// its standard error kept in a file the test can read (the log of logins and control).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace webtest {

class web_process {
public:
    // `environment`: NAME=value settings for it alone.
    web_process(const std::filesystem::path& directory, std::vector<std::string> options,
                std::vector<std::string> environment = {});
    ~web_process();
    web_process(const web_process&) = delete;
    web_process& operator=(const web_process&) = delete;

    const std::string& address() const { return address_; }  // as printed: with ?token=
    std::string root() const;                                 // "http://127.0.0.1:PORT"
    std::string token() const;
    std::string log() const;  // standard error so far
    // Ends it with SIGTERM; its exit code (-1 when a signal ended it).
    int stop();

private:
    pid_t pid_ = -1;
    std::string address_;
    std::filesystem::path log_;
};

}  // namespace webtest
