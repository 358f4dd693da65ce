// fork, two pipes and exec; lines read with a deadline.
#include "tests/support/node_peer.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace testsupport {

bool on_path(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

node_peer::node_peer(const std::string& script, const std::vector<std::string>& arguments) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    std::vector<std::string> words{"node", script};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        ::close(to_child[1]);
        ::close(from_child[0]);
        ::execvp("node", argv.data());
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
}

node_peer::~node_peer() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool node_peer::send_line(const std::string& line) {
    const std::string whole = line + "\n";
    return ::write(in_, whole.data(), whole.size()) == static_cast<ssize_t>(whole.size());
}

std::string node_peer::expect(const std::string& word) {
    const std::string line = next_line();
    if (line.rfind(word + " ", 0) != 0) {
        ADD_FAILURE() << "expected \"" << word << " ...\" from the node peer, got \"" << line << "\"";
        return {};
    }
    return line.substr(word.size() + 1);
}

std::string node_peer::next_line() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "(no answer in time)";
        char chunk[4096];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return "(the node peer ended)";
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace testsupport
