// The agent's own terminal in raw mode while a program runs through it, and put back as it was
// when the agent ends (normally or on a stop signal: the main loop unwinds to this destructor).
#pragma once

#include <termios.h>

#include <optional>

namespace agent {

class raw_terminal {
public:
    // Puts standard input in raw mode when it is a terminal; otherwise does nothing.
    raw_terminal();
    ~raw_terminal();
    raw_terminal(const raw_terminal&) = delete;
    raw_terminal& operator=(const raw_terminal&) = delete;

    // The settings found at start, for the program's own terminal (none when not a terminal).
    const std::optional<termios>& saved() const { return saved_; }

private:
    std::optional<termios> saved_;
};

}  // namespace agent
