// forkpty, exec and wait.
#include "agent/pty_program.hpp"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "agent/terminal_screen.hpp"

namespace agent {
namespace {

int code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

// In the child: a clean signal state, a terminal type, then the command. On failure the
// errno goes up the pipe, whose close-on-exec end tells the parent that exec worked.
[[noreturn]] void run_child(const std::vector<std::string>& command, int report_fd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
    if (!std::getenv("TERM")) ::setenv("TERM", "xterm", 1);
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    const int e = errno;
    [[maybe_unused]] const ssize_t n = ::write(report_fd, &e, sizeof e);
    ::_exit(127);
}

}  // namespace

std::unique_ptr<pty_program> pty_program::start(const std::vector<std::string>& command,
                                                const std::optional<termios>& settings, std::string& error) {
    int report[2];
    if (command.empty() || ::pipe2(report, O_CLOEXEC) != 0) {
        error = "no command to run";
        return nullptr;
    }
    winsize size{};
    size.ws_row = terminal_rows;
    size.ws_col = terminal_columns;
    termios t = settings.value_or(termios{});
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, settings ? &t : nullptr, &size);
    if (pid < 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return nullptr;
    }
    if (pid == 0) {
        ::close(report[0]);
        run_child(command, report[1]);
    }
    ::close(report[1]);
    int child_errno = 0;
    const ssize_t n = ::read(report[0], &child_errno, sizeof child_errno);
    ::close(report[0]);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    auto program = std::make_unique<pty_program>(pty_program::started{}, pc::unique_fd(master), pid);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
        error = "cannot run " + command[0] + ": " + std::strerror(child_errno);
        return nullptr;  // the destructor reaps the child
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    return program;
}

std::optional<int> pty_program::exit_code() {
    if (exit_code_) return exit_code_;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_code_ = code_of(status);
    return exit_code_;
}

pty_program::~pty_program() {
    master_.reset();  // the program's terminal hangs up
    if (exit_code()) return;
    ::kill(pid_, SIGHUP);
    // A program that ignores the hang-up gets a little time, then is killed.
    for (int i = 0; i < 50 && !exit_code(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!exit_code()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

}  // namespace agent
