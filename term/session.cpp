// Saving and restoring the terminal, raw mode, job control, and the signals that must not leave
// the terminal raw.
#include "term/session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pc/dos.hpp"

namespace term::session {
namespace {

// Kept as plain data: the signal handlers read it.
struct byte_buffer {
    std::array<char, 512> bytes{};
    std::size_t length = 0;
    void set(std::string_view b) {
        length = std::min(b.size(), bytes.size());
        std::copy_n(b.begin(), length, bytes.begin());  // an empty view may hold no pointer at all
    }
};
struct saved_state {
    bool open = false;
    int in_fd = 0, out_fd = 1;
    termios original{}, raw{};
    volatile sig_atomic_t raw_on = 0;
    byte_buffer leave, reenter;
    int resize_pipe[2] = {-1, -1};
    volatile sig_atomic_t resized = 0;
};
saved_state state;

// Every signal whose default action ends the process: the terminal is given back first.
constexpr std::array<int, 20> ending_signals = {SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGABRT,   SIGPIPE, SIGSEGV,
                                                SIGBUS,  SIGFPE, SIGILL,  SIGTRAP, SIGUSR1,   SIGUSR2, SIGALRM,
                                                SIGSYS,  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSTKFLT};
std::array<struct sigaction, ending_signals.size()> previous_actions{};
std::array<bool, ending_signals.size()> handled{};
struct sigaction previous_winch {}, previous_tstp {}, previous_cont {};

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
void raw_write(int fd, const byte_buffer& b) { raw_write(fd, b.bytes.data(), b.length); }

// Blocks SIGTTOU while alive: a process outside the terminal's foreground group (a command
// ran in its own group) may still set the terminal's modes and take it back.
class terminal_output_allowed {
public:
    terminal_output_allowed() {
        sigset_t ttou;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        ::sigprocmask(SIG_BLOCK, &ttou, &saved_);
    }
    ~terminal_output_allowed() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    terminal_output_allowed(const terminal_output_allowed&) = delete;
    terminal_output_allowed& operator=(const terminal_output_allowed&) = delete;

private:
    sigset_t saved_;
};

void ask_repaint() {
    const int saved_errno = errno;
    state.resized = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(state.resize_pipe[1], &byte, 1);
    errno = saved_errno;
}

// Async-signal-safe: only write(2), tcsetattr(3), tcsetpgrp(3) and sigprocmask(2).
void give_back_terminal() {
    if (!state.open) return;
    state.open = false;
    terminal_output_allowed allowed;
    // A command in its own group had the terminal: it comes back to ours first.
    if (pc::command_process_group() > 0) ::tcsetpgrp(state.in_fd, ::getpgrp());
    raw_write(state.out_fd, state.leave);
    ::tcsetattr(state.in_fd, TCSAFLUSH, &state.original);
}

// A command still running when the program ends is told, as a shell tells its jobs on a
// hang-up: SIGHUP, and SIGCONT in case it was stopped. It gets a moment to end (and to give
// the terminal back itself, if it is a full-screen program) before the terminal is restored.
void hang_up_command() {
    const pid_t group = pc::command_process_group();
    if (group <= 0) return;
    ::killpg(group, SIGHUP);
    ::killpg(group, SIGCONT);
    const timespec pause{0, 10'000'000};
    for (int waited = 0; waited < 200; ++waited) {  // at most two seconds
        int status = 0;
        const pid_t ended = ::waitpid(-group, &status, WNOHANG);
        if (ended < 0 && errno == ECHILD) return;  // every process of the group has ended
        if (ended <= 0 && ::killpg(group, 0) != 0) return;
        if (ended == 0) ::nanosleep(&pause, nullptr);
    }
}

void on_ending_signal(int signal_number) {
    hang_up_command();
    give_back_terminal();
    // The process ends as the signal ends it (a crash dumps core): the default action back and
    // the signal raised again; it is delivered when this handler returns.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
}

void on_stop_signal(int) {
    const int saved_errno = errno;
    stop_process();
    errno = saved_errno;
}

void on_continue(int) {
    // Continued after a stop this program did not see coming (SIGSTOP): raw mode again, all redrawn.
    if (state.open && state.raw_on) {
        terminal_output_allowed allowed;
        ::tcsetattr(state.in_fd, TCSADRAIN, &state.raw);
    }
    ask_repaint();
}

void on_resize(int) { ask_repaint(); }

void at_exit() { give_back_terminal(); }

void install(int signal_number, void (*handler)(int), int flags, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, previous);
}

void install_handlers() {
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
        ::sigaction(ending_signals[i], nullptr, &previous_actions[i]);
        // A signal ignored from the start (nohup) stays ignored.
        handled[i] = previous_actions[i].sa_handler != SIG_IGN;
        if (handled[i]) install(ending_signals[i], on_ending_signal, 0, nullptr);
    }
    install(SIGWINCH, on_resize, SA_RESTART, &previous_winch);
    install(SIGTSTP, on_stop_signal, SA_RESTART, &previous_tstp);
    install(SIGCONT, on_continue, SA_RESTART, &previous_cont);
    static bool registered = false;
    if (!registered) {
        std::atexit(at_exit);
        registered = true;
    }
}

void remove_handlers() {
    for (std::size_t i = 0; i < ending_signals.size(); ++i) {
        if (handled[i]) ::sigaction(ending_signals[i], &previous_actions[i], nullptr);
    }
    ::sigaction(SIGWINCH, &previous_winch, nullptr);
    ::sigaction(SIGTSTP, &previous_tstp, nullptr);
    ::sigaction(SIGCONT, &previous_cont, nullptr);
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

bool open(int in_fd, int out_fd, std::string_view leave, std::string_view reenter, std::string& error) {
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
    state.raw = raw_settings(state.original);
    state.leave.set(leave);
    state.reenter.set(reenter);
    state.open = true;
    install_handlers();
    raw();
    return true;
}

bool is_open() { return state.open; }

void write_all(std::string_view bytes) { raw_write(state.out_fd, bytes.data(), bytes.size()); }

void cooked() {
    if (!state.open) return;
    state.raw_on = 0;
    ::tcsetattr(state.in_fd, TCSADRAIN, &state.original);
}

void raw() {
    if (!state.open) return;
    ::tcsetattr(state.in_fd, TCSADRAIN, &state.raw);
    state.raw_on = 1;
}

void set_reenter(std::string_view bytes) {
    // Not while a stop handler might read it half-written.
    sigset_t stops, saved;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTSTP);
    ::sigprocmask(SIG_BLOCK, &stops, &saved);
    state.reenter.set(bytes);
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
}

void close(std::string_view leave_bytes) {
    if (!state.open) return;
    state.leave.set(leave_bytes);
    // Longer goodbyes (a final screen) are written here; the saved copy covers the rest.
    if (leave_bytes.size() > state.leave.bytes.size()) {
        write_all(leave_bytes);
        state.leave.length = 0;
    }
    give_back_terminal();
    remove_handlers();
}

void stop_process() {
    if (!state.open) return;
    terminal_output_allowed allowed;
    termios at_stop{};
    const bool known = ::tcgetattr(state.in_fd, &at_stop) == 0;
    raw_write(state.out_fd, state.leave);
    ::tcsetattr(state.in_fd, TCSADRAIN, &state.original);

    // The stop itself: the default action of SIGTSTP, for the whole group, so that a script
    // that started this program stops with it. (A group without job control ignores it.)
    struct sigaction default_action {}, ours {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(SIGTSTP, &default_action, &ours);
    sigset_t tstp, saved_mask;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &tstp, &saved_mask);
    ::kill(0, SIGTSTP);
    ::sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);

    // Continued: the terminal as it was when the stop came, and everything drawn again.
    raw_write(state.out_fd, state.reenter);
    if (known) ::tcsetattr(state.in_fd, TCSADRAIN, &at_stop);
    ask_repaint();
}

int resize_fd() { return state.resize_pipe[0]; }

bool take_resize() {
    // The handler sets the flag before it writes the pipe: with the flag clear the pipe holds
    // nothing to drain (no system call on every turn of a loop), and clearing the flag before
    // draining loses no resize that comes meanwhile.
    if (!state.resized) return false;
    state.resized = 0;
    char drain[64];
    while (::read(state.resize_pipe[0], drain, sizeof drain) > 0) {
    }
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
