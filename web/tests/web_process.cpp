// Starting and stopping kestro-web for a test.
#include "web/tests/web_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace webtest {

web_process::web_process(const std::filesystem::path& directory, std::vector<std::string> options,
                         std::vector<std::string> environment)
    : log_(directory / "kestro-web.log") {
    std::vector<std::string> arguments{std::string(KESTRO_BIN_DIR) + "/kestro-web", "--listen", "127.0.0.1:0"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // ends with the test that started it
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        for (std::string& setting : environment) ::putenv(setting.data());
        ::dup2(out[1], 1);
        const int null = ::open("/dev/null", O_RDWR);
        const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
        ::dup2(null, 0);
        ::dup2(log, 2);
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    FILE* f = ::fdopen(out[0], "r");
    char line[512] = {};
    if (!std::fgets(line, sizeof line, f)) line[0] = 0;
    std::fclose(f);
    address_ = line;
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
}

web_process::~web_process() { stop(); }

std::string web_process::root() const {
    const auto slash = address_.find('/', address_.find("://") + 3);
    return address_.substr(0, slash);
}

std::string web_process::token() const {
    const auto at = address_.find("?token=");
    return at == std::string::npos ? std::string() : address_.substr(at + 7);
}

std::string web_process::log() const {
    std::ifstream in(log_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int web_process::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace webtest
