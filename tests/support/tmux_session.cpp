// tmux as the terminal emulator of end-to-end tests.
#include "tests/support/tmux_session.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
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
    run("tmux -L " + socket_ + " kill-server >/dev/null 2>&1");
    std::error_code ignored;
    std::filesystem::remove(config_, ignored);
    std::filesystem::remove(status_file_, ignored);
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
