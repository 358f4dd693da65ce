// The output stage: compares the grid the front end wants with the copy of what the terminal
// shows and appends the escape sequences and UTF-8 text that bring the terminal up to date —
// only cells that changed, colours only where they change, the cursor last.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/grid.hpp"
#include "term/ansi_colours.hpp"

namespace term {

// How a terminal is told the cursor's shape.
enum class cursor_shape_control {
    none,
    decscusr,  // CSI n SP q (xterm, tmux, most emulators)
    linux_vt,  // CSI ? n c (the Linux console)
};

// The shorter forms a terminal's description says it has (each off unless it says so).
struct output_capabilities {
    bool background_colour_erase = false;  // bce: erased cells take the current background
    bool erase_chars = false;               // ech: CSI n X blanks n cells from the cursor
    bool repeat_char = false;               // rep: CSI n b repeats the character just written
    // rep repeats any character, not ASCII alone (tmux up to 3.4 repeats nothing after a UTF-8
    // character, so a terminal behind a multiplexer does not count).
    bool repeat_any_char = false;
};

struct painter {
    colour_depth depth = colour_depth::ansi16;
    cursor_shape_control shape_control = cursor_shape_control::decscusr;
    output_capabilities caps;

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
    void clear_screen(const grid& wanted, std::string& out);
    bool erasable(const cell& c) const;
    void terminal_row(const grid& wanted, int row, std::vector<cell>& out, std::vector<std::uint8_t>& erased) const;
    bool holds_row(int row) const;
    void draw_run(int row, int col, int end, std::string& out);
    void after_writing(int next_col, int cols);
    bool holds(int row, int col) const;
    void keep(int row, int col);

    // Blanks erased rather than written: a stretch of at least this many (the erase and a move
    // past it cost about as much as seven blanks).
    static constexpr int shortest_erased_run = 8;

    grid shown_;
    std::vector<std::uint8_t> shown_erased_;  // which cells of shown_ the terminal holds as erased
    std::vector<cell> row_cells_;  // the row being drawn, as the terminal is to hold it
    std::vector<std::uint8_t> row_erased_;  // which of its cells are erased rather than written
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
