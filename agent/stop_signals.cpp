// The self-pipe behind the stop request.
#include "agent/stop_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "pc/host.hpp"

namespace agent {
namespace {

int pipe_fds[2] = {-1, -1};
std::atomic<int> caught{0};
bool stopping = false;

void on_signal(int signal) {
    caught.store(signal);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(pipe_fds[1], &byte, 1);
}

void drain() {
    char bytes[64];
    while (::read(pipe_fds[0], bytes, sizeof bytes) > 0) {
    }
    stopping = true;
}

}  // namespace

void install_stop_signals() {
    if (pipe_fds[0] >= 0) return;
    if (::pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    pc::watch_descriptor(pipe_fds[0], drain);
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

bool stop_requested() { return stopping || caught.load() != 0; }
int stop_signal() { return caught.load(); }

}  // namespace agent
