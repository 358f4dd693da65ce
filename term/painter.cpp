// The output stage.
#include "term/painter.hpp"

#include <algorithm>
#include <cstddef>

#include "pc/cp437.hpp"

namespace term {
namespace {

void csi(std::string& out, std::string_view body) {
    out += "\x1b[";
    out += body;
}

bool is_blank(const cell& c) {
    return c.glyph == U' ' && !c.underline && (c.bg == 0 || c.bg == default_colour);
}

// A blank that shows nothing but its background.
bool plain_blank(const cell& c) { return c.glyph == U' ' && !c.underline && !c.image; }

// A cell as an erase leaves it: a blank holding only its background.
cell erased_cell(std::uint8_t bg) {
    cell c;
    c.bg = bg;
    return c;
}

int digits(int n) { return static_cast<int>(std::to_string(n).size()); }

}  // namespace

void painter::invalidate() {
    known_ = false;
    pen_known_ = false;
    cursor_known_ = false;
    shape_known_ = false;
    row_ = col_ = -1;
}

painter::pen painter::pen_for(const cell& c) const {
    pen p;
    p.fg = c.fg;
    p.bg = c.bg;
    p.blink = c.blink;
    p.underline = c.underline;
    // With 8 colours a bright foreground is shown the old way, as bold.
    p.bold = depth == colour_depth::ansi8 && c.fg != default_colour && c.fg >= 8 && ansi_colour(c.fg) >= 8;
    return p;
}

void painter::set_pen(const pen& p, std::string& out) {
    if (pen_known_ && p == pen_) return;
    std::string params;
    if (!pen_known_) {
        params = "0";
        pen_ = pen{};
    }
    if (p.bold != pen_.bold) params += p.bold ? ";1" : ";22";
    if (p.underline != pen_.underline) params += p.underline ? ";4" : ";24";
    if (p.blink != pen_.blink) params += p.blink ? ";5" : ";25";
    if (p.fg != pen_.fg) append_colour_sgr(params, p.fg, false, depth);
    if (p.bg != pen_.bg) append_colour_sgr(params, p.bg, true, depth);
    if (!params.empty() && params[0] == ';') params.erase(0, 1);
    csi(out, params);
    out += 'm';
    pen_ = p;
    pen_known_ = true;
}

void painter::move_to(int row, int col, std::string& out) {
    if (row == row_ && col == col_) return;
    if (row == row_ && col_ >= 0) {
        csi(out, std::to_string(col + 1) + "G");
    } else {
        csi(out, std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H");
    }
    row_ = row;
    col_ = col;
}

void painter::set_cursor(const cursor_state& cur, std::string& out) {
    if (!cur.visible) {
        if (!cursor_known_ || cursor_visible_) csi(out, "?25l");
        cursor_visible_ = false;
        cursor_known_ = true;
        return;
    }
    move_to(cur.row, cur.col, out);
    if (!shape_known_ || cur.block != cursor_block_) {
        // The PC cursor blinks.
        if (shape_control == cursor_shape_control::decscusr) csi(out, cur.block ? "1 q" : "3 q");
        if (shape_control == cursor_shape_control::linux_vt) csi(out, cur.block ? "?6c" : "?2c");
        cursor_block_ = cur.block;
        shape_known_ = true;
    }
    if (!cursor_known_ || !cursor_visible_) csi(out, "?25h");
    cursor_visible_ = true;
    cursor_known_ = true;
}

bool painter::erasable(const cell& c) const {
    return plain_blank(c) && caps.erase_chars && (caps.background_colour_erase || c.bg == default_colour);
}

// The row as the terminal is to hold it: a stretch of blanks long enough to be erased rather
// than written is held as erased cells. Which cells are erased follows from the picture alone,
// so the terminal ends in the same state whatever updates led to the picture. Only a stretch
// with a written cell of some colour after it on the row is erased: tmux, for one, keeps erased
// cells at the end of a line as nothing at all (its capture-pane shows no colour there).
void painter::terminal_row(const grid& wanted, int row, std::vector<cell>& out, std::vector<std::uint8_t>& erased) const {
    out.assign(wanted.cells.begin() + static_cast<std::ptrdiff_t>(row) * wanted.cols,
               wanted.cells.begin() + static_cast<std::ptrdiff_t>(row + 1) * wanted.cols);
    erased.assign(out.size(), 0);
    if (!caps.erase_chars) return;
    bool written_after = false;  // a cell to the right is written and shows something
    for (int end = wanted.cols; end > 0;) {
        const cell& last = out[static_cast<std::size_t>(end - 1)];
        int start = end - 1;
        if (erasable(last)) {
            while (start > 0 && erasable(out[static_cast<std::size_t>(start - 1)]) &&
                   out[static_cast<std::size_t>(start - 1)].bg == last.bg)
                --start;
        }
        if (erasable(last) && end - start >= shortest_erased_run && written_after) {
            const cell blank = erased_cell(last.bg);
            for (int i = start; i < end; ++i) {
                out[static_cast<std::size_t>(i)] = blank;
                erased[static_cast<std::size_t>(i)] = 1;
            }
        } else if (!(last == cell{})) {
            written_after = true;
        }
        end = start;
    }
}

// Whether the terminal holds cell `col` of the row being drawn as it is to hold it: the same
// cell, erased or written alike (a blank in the terminal's own colours looks the same either way).
bool painter::holds(int row, int col) const {
    const auto at = static_cast<std::size_t>(row) * shown_.cols + col;
    const cell& want = row_cells_[static_cast<std::size_t>(col)];
    return want == shown_.cells[at] &&
           (want == cell{} || row_erased_[static_cast<std::size_t>(col)] == shown_erased_[at]);
}

// Whether the terminal holds the whole row being drawn as it is to hold it (the common case:
// most rows of a picture are as they were), found without going cell by cell.
// The same test as holds() for every cell of the row: a row of blank cells the terminal holds
// erased (as after clearing it) is held as well.
bool painter::holds_row(int row) const {
    const auto at = static_cast<std::ptrdiff_t>(row) * shown_.cols;
    if (!std::equal(row_cells_.begin(), row_cells_.end(), shown_.cells.begin() + at)) return false;
    if (std::equal(row_erased_.begin(), row_erased_.end(), shown_erased_.begin() + at)) return true;
    for (std::size_t c = 0; c < row_cells_.size(); ++c) {
        if (row_erased_[c] != shown_erased_[static_cast<std::size_t>(at) + c] && !(row_cells_[c] == cell{})) return false;
    }
    return true;
}

void painter::keep(int row, int col) {
    const auto at = static_cast<std::size_t>(row) * shown_.cols + col;
    shown_.cells[at] = row_cells_[static_cast<std::size_t>(col)];
    shown_erased_[at] = row_erased_[static_cast<std::size_t>(col)];
}

void painter::clear_screen(const grid& wanted, std::string& out) {
    pen_known_ = false;
    set_pen(pen{}, out);
    csi(out, "H");
    csi(out, "2J");
    row_ = col_ = 0;
    shown_ = grid(wanted.rows, wanted.cols);
    shown_erased_.assign(shown_.cells.size(), 1);
    known_ = true;
}

// Draws the cells [col, end) of the row being drawn, all alike: erased cells with one erase,
// others as one character and a repeat, or cell by cell (skipping those the terminal holds
// already), whichever is shortest.
void painter::draw_run(int row, int col, int end, std::string& out) {
    const cell& first = row_cells_[static_cast<std::size_t>(col)];
    const int n = end - col;
    const int cols = shown_.cols;
    if (row_erased_[static_cast<std::size_t>(col)]) {
        for (int c = col; c < end; ++c) keep(row, c);
        move_to(row, col, out);
        // Only the background shows on an erased cell; the rest of the pen stays, underline aside.
        pen p = pen_known_ ? pen_ : pen_for(first);
        p.bg = first.bg;
        p.underline = false;
        set_pen(p, out);
        csi(out, std::to_string(n) + "X");
        return;  // an erase leaves the cursor where it was
    }
    std::string glyph;
    pc::append_utf8(glyph, first.glyph);
    const auto glyph_bytes = static_cast<int>(glyph.size());
    // Repeats are kept to ASCII, as ncurses keeps them, unless the terminal repeats any
    // character: tmux, for one, repeats nothing after a UTF-8 character. (Every glyph of the
    // PC's character set takes one column.)
    const bool ascii = first.glyph >= U' ' && first.glyph < 0x7F;
    const bool repeatable = caps.repeat_char && (ascii || (caps.repeat_any_char && first.glyph > 0x7F));
    if (repeatable && n > 1 && n * glyph_bytes > glyph_bytes + 3 + digits(n - 1)) {
        for (int c = col; c < end; ++c) keep(row, c);
        move_to(row, col, out);
        set_pen(pen_for(first), out);
        out += glyph;
        csi(out, std::to_string(n - 1) + "b");
        after_writing(end, cols);
        return;
    }
    for (int c = col; c < end; ++c) {
        if (holds(row, c)) continue;
        keep(row, c);
        move_to(row, c, out);
        set_pen(pen_for(first), out);
        out += glyph;
        after_writing(c + 1, cols);
    }
}

void painter::after_writing(int next_col, int cols) {
    // After the last column the terminal waits to wrap; where it stands is not certain.
    col_ = next_col < cols ? next_col : -1;
    if (col_ < 0) row_ = -1;
}

void painter::update(const grid& wanted, const cursor_state& cur, std::string& out) {
    if (!known_ || shown_.rows != wanted.rows || shown_.cols != wanted.cols) clear_screen(wanted, out);
    bool hid_cursor = false;
    for (int r = 0; r < wanted.rows; ++r) {
        terminal_row(wanted, r, row_cells_, row_erased_);
        if (holds_row(r)) continue;
        for (int c = 0; c < wanted.cols;) {
            const cell& want = row_cells_[static_cast<std::size_t>(c)];
            if (holds(r, c)) {
                ++c;
                continue;
            }
            if (want.image) {  // drawn in pixels by draw_image
                keep(r, c);
                ++c;
                continue;
            }
            if (!hid_cursor && (!cursor_known_ || cursor_visible_)) {
                // Keeps the cursor from flickering across the cells being drawn.
                csi(out, "?25l");
                cursor_visible_ = false;
                cursor_known_ = true;
                hid_cursor = true;
            }
            // The stretch of cells alike, cut after the last the terminal does not hold yet.
            const bool erased = row_erased_[static_cast<std::size_t>(c)];
            int end = c + 1, last_changed = c;
            for (; end < wanted.cols; ++end) {
                const cell& next = row_cells_[static_cast<std::size_t>(end)];
                if (next.image || !(next == want) || row_erased_[static_cast<std::size_t>(end)] != erased) break;
                if (!holds(r, end)) last_changed = end;
            }
            draw_run(r, c, last_changed + 1, out);
            c = last_changed + 1;
        }
    }
    set_cursor(cur, out);
}

void painter::draw_image(int row, int col, std::string_view image, std::string& out) {
    move_to(row, col, out);
    out += image;
    row_ = col_ = -1;
}

void painter::append_reset(std::string& out) const {
    csi(out, "0m");
    if (shape_control == cursor_shape_control::decscusr) csi(out, "0 q");
    if (shape_control == cursor_shape_control::linux_vt) csi(out, "?0c");
    csi(out, "?25h");
}

std::string final_screen_text(const grid& picture, int cursor_row, int cursor_col, int term_cols, colour_depth depth) {
    int last = std::clamp(cursor_row, 0, std::max(0, picture.rows - 1));
    for (int r = 0; r < picture.rows; ++r) {
        for (int c = 0; c < picture.cols; ++c) {
            if (!is_blank(picture.at(r, c))) last = std::max(last, r);
        }
    }
    painter p;
    p.depth = depth;
    p.shape_control = cursor_shape_control::none;
    std::string out = "\r";
    for (int r = 0; r <= last; ++r) {
        int end = std::min(picture.cols, term_cols);
        while (end > 0 && is_blank(picture.at(r, end - 1))) --end;
        for (int c = 0; c < end; ++c) {
            p.set_pen(p.pen_for(picture.at(r, c)), out);
            pc::append_utf8(out, picture.at(r, c).glyph);
        }
        out += "\x1b[0m";
        p.pen_known_ = false;
        out += r < last ? "\r\n" : "\r";
    }
    // Back up from the last printed row to the cursor's.
    const int row = std::clamp(cursor_row, 0, last);
    if (last > row) csi(out, std::to_string(last - row) + "A");
    if (cursor_col > 0) csi(out, std::to_string(std::min(cursor_col, term_cols - 1)) + "C");
    return out;
}

}  // namespace term
