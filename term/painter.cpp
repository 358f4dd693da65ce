// The output stage.
#include "term/painter.hpp"

#include <algorithm>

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

void painter::update(const grid& wanted, const cursor_state& cur, std::string& out) {
    if (!known_ || shown_.rows != wanted.rows || shown_.cols != wanted.cols) {
        pen_known_ = false;
        set_pen(pen{}, out);
        csi(out, "H");
        csi(out, "2J");
        row_ = col_ = 0;
        shown_ = grid(wanted.rows, wanted.cols);
        known_ = true;
    }
    bool hid_cursor = false;
    for (int r = 0; r < wanted.rows; ++r) {
        for (int c = 0; c < wanted.cols; ++c) {
            const cell& want = wanted.at(r, c);
            cell& have = shown_.at(r, c);
            if (want == have) continue;
            have = want;
            if (want.image) continue;  // drawn in pixels by draw_image
            if (!hid_cursor && (!cursor_known_ || cursor_visible_)) {
                // Keeps the cursor from flickering across the cells being drawn.
                csi(out, "?25l");
                cursor_visible_ = false;
                cursor_known_ = true;
                hid_cursor = true;
            }
            move_to(r, c, out);
            set_pen(pen_for(want), out);
            pc::append_utf8(out, want.glyph);
            // After the last column the terminal waits to wrap; where it stands is not certain.
            col_ = c + 1 < wanted.cols ? c + 1 : -1;
            if (col_ < 0) row_ = -1;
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
