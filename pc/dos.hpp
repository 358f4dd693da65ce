// DOS services the console relies on: running a command line through the command interpreter,
// and ending the program.
#pragma once

#include <filesystem>
#include <string_view>

namespace pc {

// Runs `command_line` as `<COMSPEC or /bin/sh> -c <line>`, with the program's own directory first
// on PATH, the terminal handed over and taken back with a full repaint. Returns the exit status,
// or -1 when the interpreter could not be started. A command that stops (Ctrl+Z) stops this
// program with it; both go on together.
int system(std::string_view command_line);

// The process group of the command `system` runs now, or 0. With job control (the terminal is
// standard input and this program's group is in its foreground) a command runs in a group of its
// own that has the terminal, as a shell runs a job: Ctrl+Z and Ctrl+C reach the command. Signal
// handlers read it (to hang the command up when this program ends).
int command_process_group();

// Ends the program: the host gives the user's terminal back (keeping the screen on it when
// `keep_screen`), then the process exits with `code`.
[[noreturn]] void exit(int code, bool keep_screen = false);

// Directory that holds the running program (put first on PATH for commands).
std::filesystem::path program_directory();
void set_program_directory(std::filesystem::path dir);

}  // namespace pc
