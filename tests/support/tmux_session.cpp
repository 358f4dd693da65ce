// tmux as the terminal emulator of end-to-end tests.
#include "tests/support/tmux_session.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string out;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;) out.append(buffer.data(), n);
    return out;
}

// The live processes of the given sessions (and the given processes themselves), read from
// /proc. A zombie counts as gone: it can no longer write anything.
std::vector<pid_t> live_members(const std::vector<pid_t>& sessions, const std::vector<pid_t>& processes) {
    std::vector<pid_t> members;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;  // ended meanwhile
        // pid (comm) state ppid pgrp session ...: comm may hold spaces and parentheses.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        long parent = 0, group = 0, session = 0;
        if (!(fields >> state >> parent >> group >> session) || state == 'Z' || state == 'X') continue;
        const pid_t pid = std::stoi(name);
        const auto listed = [](const std::vector<pid_t>& pids, long value) {
            return std::find(pids.begin(), pids.end(), static_cast<pid_t>(value)) != pids.end();
        };
        if (listed(sessions, session) || listed(processes, pid)) members.push_back(pid);
    }
    return members;
}

bool wait_until_gone(const std::vector<pid_t>& sessions, const std::vector<pid_t>& processes,
                     std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (live_members(sessions, processes).empty()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<pid_t> pids_in(const std::string& text) {
    std::vector<pid_t> pids;
    std::istringstream in(text);
    for (long pid; in >> pid;)
        if (pid > 1) pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

std::string unique_socket() {
    static std::atomic<int> counter{0};
    return "kestro-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

std::string shell_quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

tmux_session::tmux_session(const std::string& command, const session_options& options) : socket_(unique_socket()) {
    std::string env;
    for (const auto& [name, value] : options.environment) env += " " + shell_quote(name + "=" + value);
    // What a program remembers between runs (kestro-watch's sort, zoom...) stays in a folder of
    // this session's, so that no run of the tests starts with another's choices, or the user's.
    const bool state_named = std::any_of(options.environment.begin(), options.environment.end(),
                                         [](const auto& v) { return v.first == "XDG_STATE_HOME"; });
    if (!state_named) {
        state_dir_ = std::filesystem::temp_directory_path() / (socket_ + ".state");
        env += " " + shell_quote("XDG_STATE_HOME=" + state_dir_.string());
    }
    // The program runs under `env`, so TERM and the variables are its own; the pane stays after
    // it ends so that its exit status and last screen can be read.
    // The settings come from a configuration file so that they hold before the program starts.
    const std::string inner = "env TERM=" + shell_quote(options.term) + env + " " + command;
    config_ = std::filesystem::temp_directory_path() / (socket_ + ".conf");
    {
        std::ofstream conf(config_);
        conf << "set-option -g remain-on-exit on\nset-option -g status off\n"
                "set-option -g default-terminal " << options.term << "\n";
    }
    // A shell around the program writes its exit status to a file: tmux learns a pane's status
    // only some time after it has marked the pane dead, and not always.
    status_file_ = std::filesystem::temp_directory_path() / (socket_ + ".status");
    std::filesystem::remove(status_file_);
    const std::string wrapped = inner + "; echo $? > " + shell_quote(status_file_.string());
    tmux("-f " + shell_quote(config_.string()) + " new-session -d -x " + std::to_string(options.columns) + " -y " +
         std::to_string(options.rows) + " -c " + shell_quote(options.directory.string()) + " " +
         shell_quote("sh -c " + shell_quote(wrapped)));
    tmux("resize-window -x " + std::to_string(options.columns) + " -y " + std::to_string(options.rows));
}

tmux_session::~tmux_session() {
    // Killing the server only sends the panes' programs a hangup: they may go on for a while
    // (writing into a folder the test is about to remove, say). Each pane's program leads its
    // own session, so the session ids name everything the test started in the panes; the end
    // waits until all of it and the server itself are gone, and kills what outlives a deadline.
    const std::vector<pid_t> panes = pids_in(tmux("list-panes -a -F '#{pane_pid}'"));
    const std::vector<pid_t> server = pids_in(tmux("display-message -p '#{pid}'"));
    run("tmux -L " + socket_ + " kill-server >/dev/null 2>&1");
    if (!wait_until_gone(panes, server, std::chrono::seconds(10))) {
        for (pid_t pid : live_members(panes, server)) ::kill(pid, SIGKILL);
        wait_until_gone(panes, server, std::chrono::seconds(10));
    }
    std::error_code ignored;
    std::filesystem::remove(config_, ignored);
    std::filesystem::remove(status_file_, ignored);
    if (!state_dir_.empty()) std::filesystem::remove_all(state_dir_, ignored);
}

std::string tmux_session::tmux(const std::string& arguments) {
    return run("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
}

void tmux_session::send_keys(const std::vector<std::string>& keys) {
    for (const auto& key : keys) tmux("send-keys " + shell_quote(key));
}

void tmux_session::send_literal(const std::string& text) { tmux("send-keys -l " + shell_quote(text)); }

std::string tmux_session::screen() { return tmux("capture-pane -p"); }
std::string tmux_session::screen_with_attributes() { return tmux("capture-pane -p -e"); }

std::pair<int, int> tmux_session::cursor() {
    const std::string out = tmux("display-message -p '#{cursor_x} #{cursor_y}'");
    int x = -1, y = -1;
    std::sscanf(out.c_str(), "%d %d", &x, &y);
    return {x, y};
}

std::optional<std::pair<int, int>> tmux_session::shown_cursor() {
    const std::string out = tmux("display-message -p '#{cursor_x} #{cursor_y} #{cursor_flag}'");
    int x = -1, y = -1, shown = 0;
    if (std::sscanf(out.c_str(), "%d %d %d", &x, &y, &shown) != 3 || !shown) return std::nullopt;
    return std::pair{x, y};
}

void tmux_session::resize(int columns, int rows) {
    tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

bool tmux_session::wait_until(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done(screen())) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool tmux_session::wait_for_text(const std::string& text, std::chrono::milliseconds timeout) {
    return wait_until([&](const std::string& s) { return s.find(text) != std::string::npos; }, timeout);
}

std::optional<int> tmux_session::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::ifstream in(status_file_);
        std::string line;
        if (in && std::getline(in, line) && !line.empty()) return std::atoi(line.c_str());
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace testsupport
