// Raw mode on standard input, and its undoing.
#include "agent/raw_terminal.hpp"

#include <unistd.h>

namespace agent {

raw_terminal::raw_terminal() {
    termios t{};
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &t) != 0) return;
    saved_ = t;
    cfmakeraw(&t);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

raw_terminal::~raw_terminal() {
    if (saved_) ::tcsetattr(STDIN_FILENO, TCSANOW, &*saved_);
}

}  // namespace agent
