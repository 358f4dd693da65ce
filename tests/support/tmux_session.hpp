// A program running in its own tmux server (a private socket), driven with send-keys and read
// back with capture-pane. Waits poll the screen against a deadline; nothing sleeps a fixed time.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct session_options {
    std::filesystem::path directory = std::filesystem::current_path();
    std::vector<std::pair<std::string, std::string>> environment;
    int columns = 80;
    int rows = 25;
    std::string term = "xterm-256color";
};

class tmux_session {
public:
    tmux_session(const std::string& command, const session_options& options = {});
    ~tmux_session();
    tmux_session(const tmux_session&) = delete;
    tmux_session& operator=(const tmux_session&) = delete;

    // Keys by tmux name: "Enter", "Escape", "Down", "F1", "C-F10", "c" ...
    void send_keys(const std::vector<std::string>& keys);
    void send_literal(const std::string& text);

    std::string screen();                  // plain text, one line a row
    std::string screen_with_attributes();  // with the SGR sequences of each cell
    std::pair<int, int> cursor();          // 0-based column, row
    // The cursor while it is shown, nothing while it is hidden: a program that hides it while it
    // draws a frame (as the console does) has it wherever the drawing has got to meanwhile, and
    // tmux may have read only part of the frame.
    std::optional<std::pair<int, int>> shown_cursor();
    void resize(int columns, int rows);

    bool wait_for_text(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool wait_until(const std::function<bool(const std::string& screen)>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The program's exit status once it has ended (the pane stays), waiting up to `timeout`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Runs a tmux command on this session's server; its standard output.
    std::string tmux(const std::string& arguments);

private:
    std::string socket_;
    std::filesystem::path config_;
    std::filesystem::path status_file_;
    std::filesystem::path state_dir_;  // XDG_STATE_HOME, unless the test names one
};

// Quotes a word for /bin/sh.
std::string shell_quote(const std::string& word);

}  // namespace testsupport
