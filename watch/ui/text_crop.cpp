// Cropping a screen into a tile.
#include "watch/ui/text_crop.hpp"

#include <algorithm>

#include "pc/cp437.hpp"
#include "term/display.hpp"
#include "term/graphics.hpp"
#include "term/renderer.hpp"

namespace watch {

namespace {

// A cell that shows something: a visible character, or a background other than black.
bool written(std::uint8_t ch, std::uint8_t attribute) {
    const bool blank_char = ch == 0 || ch == ' ' || ch == 0xFF;
    return !blank_char || (attribute & 0x70) != 0;
}

}  // namespace

crop_origin crop_for(std::span<const std::uint8_t> cells, int screen_rows, int screen_columns, int rows, int cols,
                     int cursor_row) {
    int top = screen_rows, left = screen_columns;
    for (int r = 0; r < screen_rows; ++r) {
        for (int c = 0; c < screen_columns; ++c) {
            const std::size_t at = 2 * (static_cast<std::size_t>(r) * screen_columns + c);
            if (at + 1 < cells.size() && written(cells[at], cells[at + 1])) {
                top = std::min(top, r);
                left = std::min(left, c);
            }
        }
    }
    if (top == screen_rows) return {};  // an empty screen
    crop_origin o{top, left};
    // Keep the cursor's line in sight: a prompt at the bottom matters more than the first lines.
    if (cursor_row >= 0 && cursor_row < screen_rows && cursor_row >= top + rows) o.row = cursor_row - rows + 1;
    o.row = std::clamp(o.row, 0, std::max(0, screen_rows - rows));
    o.col = std::clamp(o.col, 0, std::max(0, screen_columns - cols));
    return o;
}

namespace {

void draw_text(const screen_copy& copy, const term::mode_shape& shape, term::grid& g, int top, int left, int rows,
               int cols) {
    const crop_origin o = crop_for(copy.bytes, shape.rows, shape.columns, rows, cols, copy.cursor_row);
    const bool mono = shape.kind == term::display_kind::mono_text;
    for (int r = 0; r < rows && o.row + r < shape.rows; ++r) {
        for (int c = 0; c < cols && o.col + c < shape.columns; ++c) {
            const std::size_t at = 2 * (static_cast<std::size_t>(o.row + r) * shape.columns + o.col + c);
            if (at + 1 >= copy.bytes.size()) continue;
            const std::uint8_t ch = copy.bytes[at], attribute = copy.bytes[at + 1];
            term::cell& cell = g.at(top + r, left + c);
            if (mono) {
                const term::mono_look look = term::mono_attribute(attribute);
                cell = {look.visible ? pc::cp437_glyph(ch) : U' ', look.fg, look.bg, false, look.underline, false};
            } else {
                cell = {pc::cp437_glyph(ch), static_cast<std::uint8_t>(attribute & 0x0F),
                        static_cast<std::uint8_t>(attribute >> 4 & 0x07), false, false, false};
            }
        }
    }
}

}  // namespace

void draw_text_crop(const screen_copy& copy, term::grid& g, int top, int left, int rows, int cols) {
    rows = std::min(rows, g.rows - top);
    cols = std::min(cols, g.cols - left);
    if (rows <= 0 || cols <= 0 || !copy.valid) return;
    const term::mode_shape shape = term::shape_of(copy.mode);
    if (shape.kind == term::display_kind::graphics) {
        term::layout where;
        where.term_rows = g.rows;
        where.term_cols = g.cols;
        where.top = top;
        where.left = left;
        where.rows = rows;
        where.cols = cols;
        term::draw_braille(copy.bytes, shape.columns, shape.rows, where, g);
        return;
    }
    if (shape.kind == term::display_kind::blank) return;
    draw_text(copy, shape, g, top, left, rows, cols);
}

}  // namespace watch
