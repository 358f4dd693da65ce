// The `readme` program on the emulated PC: show one text file full screen until the user leaves.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace viewer {

inline constexpr int exit_done = 0;          // left with q or Escape
inline constexpr int exit_cannot_show = 1;   // missing, unreadable or not a file; or no terminal
inline constexpr int exit_usage = 2;         // no file name given

// What `readme` with no argument prints on standard error.
std::string_view usage_text();

// Shows the file that `arguments` (argv[1] on) name on the PC screen and runs its keys.
// Returns the exit code.
int run(std::span<const std::string> arguments);

}  // namespace viewer
