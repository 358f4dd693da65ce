// The terminal session: the terminal's own settings saved at start and put back at every way
// out (a normal end, exit, SIGTERM, SIGHUP, SIGINT, SIGQUIT, an abort), raw mode while the PC
// runs, whole writes to the terminal, and the resize signal turned into a readable descriptor.
#pragma once

#include <string>
#include <string_view>

namespace term::session {

// Saves the settings of the terminal on `in_fd`, switches it to raw mode and installs the
// handlers that give it back. `leave` is what must be written to undo the front end's own
// modes (colours, cursor, keypad, alternate screen) when the process ends by a signal or exit.
bool open(int in_fd, int out_fd, std::string_view leave, std::string& error);
bool is_open();

void write_all(std::string_view bytes);
// The saved settings back (a child runs, or the end), and raw mode again.
void cooked();
void raw();
// Puts the terminal back as it was found, for good: `leave_bytes` written, settings restored,
// handlers removed. Nothing happens once closed.
void close(std::string_view leave_bytes);

// Read end of a pipe that becomes readable when the terminal was resized.
int resize_fd();
// True once after each resize.
bool take_resize();
// Terminal size in cells (and in pixels, 0 when it does not say).
struct size {
    int rows = 25, cols = 80, pixel_width = 0, pixel_height = 0;
};
size terminal_size();

}  // namespace term::session
