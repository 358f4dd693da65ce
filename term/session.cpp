// Saving and restoring the terminal, raw mode and the signals that must not leave it raw.
#include "term/session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace term::session {
namespace {

// Kept as plain data: the signal handlers read it.
struct saved_state {
    bool open = false;
    int in_fd = 0, out_fd = 1;
    termios original{};
    std::array<char, 512> leave{};
    std::size_t leave_length = 0;
    int resize_pipe[2] = {-1, -1};
    volatile sig_atomic_t resized = 0;
};
saved_state state;

constexpr std::array<int, 6> fatal_signals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGPIPE};
std::array<struct sigaction, fatal_signals.size()> previous_actions{};
struct sigaction previous_winch {};

void raw_write(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                // A descriptor someone made non-blocking: wait until it drains.
                fd_set out;
                FD_ZERO(&out);
                FD_SET(fd, &out);
                ::select(fd + 1, nullptr, &out, nullptr, nullptr);
                continue;
            }
            return;  // the terminal is gone
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Async-signal-safe: only write(2) and tcsetattr(3).
void give_back_terminal() {
    if (!state.open) return;
    state.open = false;
    raw_write(state.out_fd, state.leave.data(), state.leave_length);
    ::tcsetattr(state.in_fd, TCSAFLUSH, &state.original);
}

void on_fatal_signal(int signal_number) {
    give_back_terminal();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
}

void on_resize(int) {
    const int saved_errno = errno;
    state.resized = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(state.resize_pipe[1], &byte, 1);
    errno = saved_errno;
}

void at_exit() { give_back_terminal(); }

void install_handlers() {
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) ::sigaction(fatal_signals[i], &action, &previous_actions[i]);
    struct sigaction winch {};
    winch.sa_handler = on_resize;
    winch.sa_flags = SA_RESTART;
    sigemptyset(&winch.sa_mask);
    ::sigaction(SIGWINCH, &winch, &previous_winch);
    static bool registered = false;
    if (!registered) {
        std::atexit(at_exit);
        registered = true;
    }
}

void remove_handlers() {
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) ::sigaction(fatal_signals[i], &previous_actions[i], nullptr);
    ::sigaction(SIGWINCH, &previous_winch, nullptr);
}

termios raw_settings(const termios& original) {
    termios t = original;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    // Ctrl+C, Ctrl+Z and Ctrl+\ are keys for the PC, not signals.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

}  // namespace

bool open(int in_fd, int out_fd, std::string_view leave, std::string& error) {
    if (state.open) return true;
    if (::tcgetattr(in_fd, &state.original) != 0) {
        error = std::string("cannot read the terminal settings: ") + std::strerror(errno);
        return false;
    }
    if (state.resize_pipe[0] < 0 && ::pipe2(state.resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    state.in_fd = in_fd;
    state.out_fd = out_fd;
    state.leave_length = std::min(leave.size(), state.leave.size());
    std::memcpy(state.leave.data(), leave.data(), state.leave_length);
    state.open = true;
    install_handlers();
    raw();
    return true;
}

bool is_open() { return state.open; }

void write_all(std::string_view bytes) { raw_write(state.out_fd, bytes.data(), bytes.size()); }

void cooked() {
    if (state.open) ::tcsetattr(state.in_fd, TCSADRAIN, &state.original);
}

void raw() {
    if (!state.open) return;
    const termios t = raw_settings(state.original);
    ::tcsetattr(state.in_fd, TCSADRAIN, &t);
}

void close(std::string_view leave_bytes) {
    if (!state.open) return;
    state.leave_length = std::min(leave_bytes.size(), state.leave.size());
    std::memcpy(state.leave.data(), leave_bytes.data(), state.leave_length);
    // Longer goodbyes (a final screen) are written here; the saved copy covers the rest.
    if (leave_bytes.size() > state.leave.size()) {
        write_all(leave_bytes);
        state.leave_length = 0;
    }
    give_back_terminal();
    remove_handlers();
}

int resize_fd() { return state.resize_pipe[0]; }

bool take_resize() {
    char drain[64];
    while (::read(state.resize_pipe[0], drain, sizeof drain) > 0) {
    }
    if (!state.resized) return false;
    state.resized = 0;
    return true;
}

size terminal_size() {
    size s;
    winsize ws{};
    if (::ioctl(state.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        s.rows = ws.ws_row;
        s.cols = ws.ws_col;
        s.pixel_width = ws.ws_xpixel;
        s.pixel_height = ws.ws_ypixel;
    }
    return s;
}

}  // namespace term::session
