// The output stage: compares the grid the front end wants with the copy of what the terminal
// shows and appends the escape sequences and UTF-8 text that bring the terminal up to date —
// only cells that changed, colours only where they change, the cursor last.
#pragma once

#include <string>
#include <string_view>

#include "term/grid.hpp"
#include "term/ansi_colours.hpp"

namespace term {

// How a terminal is told the cursor's shape.
enum class cursor_shape_control {
    none,
    decscusr,  // CSI n SP q (xterm, tmux, most emulators)
    linux_vt,  // CSI ? n c (the Linux console)
};

struct painter {
    colour_depth depth = colour_depth::ansi16;
    cursor_shape_control shape_control = cursor_shape_control::decscusr;

    // Forgets what the terminal shows: the next update clears it and draws every cell.
    void invalidate();
    // Appends to `out` what turns the terminal into `wanted` with the cursor `cur`.
    void update(const grid& wanted, const cursor_state& cur, std::string& out);
    // Appends a picture in pixels (a sixel image) with its top left corner at the cell.
    void draw_image(int row, int col, std::string_view image, std::string& out);
    // Appends the sequences that leave the terminal in plain colours, cursor shown, normal shape.
    void append_reset(std::string& out) const;

    const grid& shown() const { return shown_; }

    friend std::string final_screen_text(const grid&, int, int, int, colour_depth);

private:
    struct pen {
        std::uint8_t fg = default_colour, bg = default_colour;
        bool blink = false, underline = false, bold = false;
        friend constexpr bool operator==(const pen&, const pen&) = default;
    };
    pen pen_for(const cell& c) const;
    void set_pen(const pen& p, std::string& out);
    void move_to(int row, int col, std::string& out);
    void set_cursor(const cursor_state& cur, std::string& out);

    grid shown_;
    bool known_ = false;  // shown_ is what the terminal shows
    pen pen_{};
    bool pen_known_ = false;
    int row_ = -1, col_ = -1;  // terminal cursor position, -1 when not known
    bool cursor_visible_ = true, cursor_block_ = false, cursor_known_ = false, shape_known_ = false;
};

// Bytes that print the final emulated screen on the terminal's normal screen, from the line the
// terminal cursor is on, and leave the terminal cursor where the PC cursor stands: the rows up to
// the last one with something on it (or the cursor's row), each trimmed of trailing blanks.
std::string final_screen_text(const grid& picture, int cursor_row, int cursor_col, int term_cols, colour_depth depth);

}  // namespace term
