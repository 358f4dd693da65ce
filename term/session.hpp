// The terminal session: the terminal's own settings saved at start and put back at every way
// out (a normal end, exit, and every signal that ends the process, crashes included), raw mode
// while the PC runs, job control as full-screen programs do it (the terminal given back before
// the process stops, taken again when it continues), whole writes to the terminal, and the
// resize and continue signals turned into a readable descriptor.
#pragma once

#include <string>
#include <string_view>

namespace term::session {

// Saves the settings of the terminal on `in_fd`, switches it to raw mode and installs the
// handlers that give it back. `leave` is what must be written to undo the front end's own
// modes (colours, cursor, keypad, alternate screen) when the process ends by a signal or exit,
// or stops; `reenter` what takes the terminal again when a stopped process continues.
bool open(int in_fd, int out_fd, std::string_view leave, std::string_view reenter, std::string& error);
// The same with nothing to write on continuing (the repaint that follows redraws everything).
inline bool open(int in_fd, int out_fd, std::string_view leave, std::string& error) {
    return open(in_fd, out_fd, leave, {}, error);
}
bool is_open();

void write_all(std::string_view bytes);
// The saved settings back (a child runs, or the end), and raw mode again.
void cooked();
void raw();
// What is written when the process continues after a stop (it differs while a child runs).
void set_reenter(std::string_view bytes);
// Puts the terminal back as it was found, for good: `leave_bytes` written, settings restored,
// handlers removed. Nothing happens once closed.
void close(std::string_view leave_bytes);

// Stops the process group as Ctrl+Z does under a shell with job control: the terminal given
// back first (leave bytes, saved settings), then SIGTSTP to the group. Returns once continued,
// with the terminal taken again (reenter bytes, the settings it had at the stop) and a repaint
// asked for (take_resize). Without job control the stop does not happen and it returns at once.
// Async-signal-safe.
void stop_process();

// Read end of a pipe that becomes readable when the terminal was resized or the process
// continued after a stop.
int resize_fd();
// True once after each resize or continue: everything is to be drawn again.
bool take_resize();
// Terminal size in cells (and in pixels, 0 when it does not say).
struct size {
    int rows = 25, cols = 80, pixel_width = 0, pixel_height = 0;
};
size terminal_size();

}  // namespace term::session
