// The cell renderer.
#include "term/renderer.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "pc/cp437.hpp"
#include "term/graphics.hpp"

namespace term {
namespace {

// Glyphs whose right edge joins the next cell, and the glyph that carries the join on.
struct filler {
    char32_t glyph, fill;
};
constexpr std::array<filler, 31> fillers = {{
    {U'─', U'─'}, {U'┌', U'─'}, {U'└', U'─'}, {U'├', U'─'}, {U'┬', U'─'}, {U'┴', U'─'}, {U'┼', U'─'},
    {U'╓', U'─'}, {U'╙', U'─'}, {U'╟', U'─'}, {U'╥', U'─'}, {U'╨', U'─'}, {U'╫', U'─'},
    {U'═', U'═'}, {U'╔', U'═'}, {U'╚', U'═'}, {U'╠', U'═'}, {U'╦', U'═'}, {U'╩', U'═'}, {U'╬', U'═'},
    {U'╒', U'═'}, {U'╘', U'═'}, {U'╞', U'═'}, {U'╤', U'═'}, {U'╧', U'═'}, {U'╪', U'═'},
    {U'░', U'░'}, {U'▒', U'▒'}, {U'▓', U'▓'}, {U'█', U'█'}, {U'▬', U'▬'},
}};

constexpr cell blank_picture_cell{U' ', 0, 0, false, false, false};

void fill(grid& g, int top, int left, int rows, int cols, const cell& c) {
    for (int r = top; r < top + rows; ++r) {
        for (int col = left; col < left + cols; ++col) g.at(r, col) = c;
    }
}

void draw_notice(grid& g, const layout& where) {
    const auto lines = small_terminal_notice(where.term_rows, where.term_cols, where.rules);
    const int first = std::max(0, (where.term_rows - static_cast<int>(lines.size())) / 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int row = first + static_cast<int>(i);
        if (row >= where.term_rows) break;
        const std::string& text = lines[i];
        const int width = std::min<int>(static_cast<int>(text.size()), where.term_cols);
        const int col0 = (where.term_cols - width) / 2;
        for (int k = 0; k < width; ++k) g.at(row, col0 + k).glyph = static_cast<unsigned char>(text[k]);
    }
}

// Written field by field into its place: a cell put together on the stack and copied whole
// stalls on every cell (the copy reads back what was just written in parts).
void put_text_cell(cell& c, std::uint8_t character, std::uint8_t attribute, bool mono) {
    c.glyph = pc::cp437_glyph(character);
    c.blink = (attribute & 0x80) != 0;
    c.image = false;
    if (mono) {
        const mono_look look = mono_attribute(attribute);
        c.fg = look.fg;
        c.bg = look.bg;
        c.underline = look.underline;
        if (!look.visible) c.glyph = U' ';
    } else {
        c.fg = attribute & 0x0F;
        c.bg = (attribute >> 4) & 0x07;
        c.underline = false;
    }
}

// The text page into the picture's cells, row by row. A row's character cells are each as
// wide as the picture's width allows (1, or 2 for 40 columns); cells of the picture that no
// character reaches (rows a smaller terminal leaves off are not drawn) stay as they were.
void draw_text(const display_snapshot& s, const mode_shape& shape, const layout& where, grid& g) {
    const bool mono = shape.kind == display_kind::mono_text;
    const int width = where.cols / shape.columns;  // terminal columns per character cell
    const int rows = std::min(shape.rows, where.rows);
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* in = s.text.data() + static_cast<std::size_t>(r) * shape.columns * 2;
        cell* out = &g.at(where.top + r, where.left);
        for (int c = 0; c < shape.columns; ++c, in += 2) {
            put_text_cell(*out, in[0], in[1], mono);
            if (width == 2) {
                out[1] = out[0];
                out[1].glyph = wide_filler(out[0].glyph);
            }
            out += width;
        }
    }
}

// Whether the text page covers every cell of the picture (so the picture need not be blanked
// first): always so on a terminal with room for all of its rows.
bool text_covers_picture(const mode_shape& shape, const layout& where) {
    return where.cols == shape.columns * (where.cols / shape.columns) && where.rows <= shape.rows;
}

// Everything but the picture: the frame round it and the terminal's own cells beyond, each cell
// written once (a text picture is redrawn at every change of its station's screen).
void draw_around(grid& g, const layout& where, const cell& frame) {
    const int frame_top = where.top - where.frame_rows, frame_bottom = where.top + where.rows + where.frame_rows;
    const int frame_left = where.left - where.frame_cols, frame_right = where.left + where.cols + where.frame_cols;
    for (int r = 0; r < where.term_rows; ++r) {
        cell* row = &g.at(r, 0);
        if (r < frame_top || r >= frame_bottom) {
            std::fill(row, row + where.term_cols, cell{});
            continue;
        }
        std::fill(row, row + frame_left, cell{});
        std::fill(row + frame_right, row + where.term_cols, cell{});
        if (r < where.top || r >= where.top + where.rows) {
            std::fill(row + frame_left, row + frame_right, frame);
        } else {
            std::fill(row + frame_left, row + where.left, frame);
            std::fill(row + where.left + where.cols, row + frame_right, frame);
        }
    }
}

cursor_state text_cursor(const display_snapshot& s, const mode_shape& shape, const layout& where) {
    cursor_state cur;
    const bool hidden = (s.cursor_start & 0x20) != 0;
    if (hidden || s.cursor_column >= shape.columns || s.cursor_row >= std::min(shape.rows, where.rows)) return cur;
    cur.visible = true;
    cur.row = where.top + s.cursor_row;
    cur.col = where.left + s.cursor_column * (where.cols / shape.columns);
    // A cursor that covers half the cell or more looks like a block, a shorter one like a line.
    const int start = s.cursor_start & 0x1F, end = s.cursor_end & 0x1F;
    cur.block = start > end || end - start >= 3;
    return cur;
}

}  // namespace

layout layout_for(const mode_shape& shape, int term_rows, int term_cols, const fit_rules& rules) {
    layout l;
    l.term_rows = term_rows;
    l.term_cols = term_cols;
    l.rules = rules;
    const int needed_rows = picture_rows - std::max(0, rules.spare_bottom_rows);
    if (term_rows < needed_rows || term_cols < picture_columns) {
        l.too_small = true;
        return l;
    }
    l.frame_rows = std::min(1, (term_rows - picture_rows) / 2);
    l.frame_cols = std::min(2, (term_cols - picture_columns) / 2);
    if (shape.kind == display_kind::graphics) {
        // Scaled to the terminal, keeping the 4:3 picture with cells twice as high as wide.
        const int inner_rows = term_rows - 2 * l.frame_rows, inner_cols = term_cols - 2 * l.frame_cols;
        l.cols = std::min(inner_cols, inner_rows * 8 / 3);
        l.rows = std::min(inner_rows, (l.cols * 3 + 4) / 8);
    } else {
        l.rows = std::min(picture_rows, term_rows);
        l.cols = picture_columns;
    }
    l.top = (term_rows - l.rows) / 2;
    l.left = (term_cols - l.cols) / 2;
    return l;
}

int sixel_rows(const layout& where) {
    return where.top + where.rows >= where.term_rows ? where.rows - 1 : where.rows;
}

std::array<std::string, 4> small_terminal_notice(int term_rows, int term_cols, const fit_rules& rules) {
    const int needed_rows = picture_rows - std::max(0, rules.spare_bottom_rows);
    return {"The terminal is too small: " + std::to_string(term_cols) + "x" + std::to_string(term_rows) + ".",
            std::string(rules.program) + " needs at least " + std::to_string(picture_columns) + "x" +
                std::to_string(needed_rows) + ".",
            "Enlarge the window to go on,", "or press Esc or q to leave."};
}

mono_look mono_attribute(std::uint8_t attribute) {
    mono_look look;
    const int fore = attribute & 0x07, back = (attribute >> 4) & 0x07;
    const bool bright = (attribute & 0x08) != 0;
    if (fore == 0 && back == 0) {
        look.visible = false;
    } else if (fore == 0 && back == 7) {
        look.fg = 0;
        look.bg = 7;
    } else {
        look.fg = bright ? 15 : 7;
        look.underline = fore == 1;
    }
    return look;
}

char32_t wide_filler(char32_t glyph) {
    for (const auto& f : fillers) {
        if (f.glyph == glyph) return f.fill;
    }
    return U' ';
}

void render(const display_snapshot& s, const layout& where, bool sixel, grid& out, cursor_state& cursor) {
    if (out.rows != where.term_rows || out.cols != where.term_cols) out = grid(where.term_rows, where.term_cols);
    cursor = {};
    if (where.too_small) {
        std::fill(out.cells.begin(), out.cells.end(), cell{});
        draw_notice(out, where);
        return;
    }
    const mode_shape shape = shape_of(s.mode);
    const cell frame{U' ', default_colour, static_cast<std::uint8_t>(s.border & 0x0F), false, false, false};
    const bool text = shape.kind == display_kind::colour_text || shape.kind == display_kind::mono_text;
    if (text && text_covers_picture(shape, where)) {
        draw_around(out, where, frame);
        draw_text(s, shape, where, out);
        cursor = text_cursor(s, shape, where);
        return;
    }
    std::fill(out.cells.begin(), out.cells.end(), cell{});
    if (shape.kind == display_kind::graphics) {
        // The whole terminal is the PC's screen: frame at its edges, black bands inside.
        fill(out, 0, 0, where.term_rows, where.term_cols, frame);
        fill(out, where.frame_rows, where.frame_cols, where.term_rows - 2 * where.frame_rows,
             where.term_cols - 2 * where.frame_cols, blank_picture_cell);
    } else {
        fill(out, where.top - where.frame_rows, where.left - where.frame_cols, where.rows + 2 * where.frame_rows,
             where.cols + 2 * where.frame_cols, frame);
    }
    fill(out, where.top, where.left, where.rows, where.cols, blank_picture_cell);
    switch (shape.kind) {
        case display_kind::colour_text:
        case display_kind::mono_text:
            draw_text(s, shape, where, out);
            cursor = text_cursor(s, shape, where);
            break;
        case display_kind::graphics:
            if (sixel) {
                cell image = blank_picture_cell;
                image.image = true;
                fill(out, where.top, where.left, sixel_rows(where), where.cols, image);
            } else {
                draw_braille(std::span(s.graphics.data(), static_cast<std::size_t>(graphics_bytes_per_line) * shape.rows),
                             shape.columns, shape.rows, where, out);
            }
            break;
        case display_kind::blank:
            break;
    }
}

}  // namespace term
