// Reading the display state out of the emulated PC.
#include "term/display.hpp"

#include <algorithm>
#include <cstring>

#include "pc/memory.hpp"
#include "pc/video_bios.hpp"

namespace term {

mode_shape shape_of(std::uint8_t mode) {
    const pc::mode_geometry g = pc::geometry_of(mode);
    if (!g.shown) return {display_kind::blank, 80, 25};
    if (g.graphics) return {display_kind::graphics, g.columns, g.rows};
    return {g.monochrome ? display_kind::mono_text : display_kind::colour_text, g.columns, g.rows};
}

void capture(display_snapshot& s) {
    s.mode = pc::current_mode();
    s.mode_changes = pc::video.mode_changes;
    s.cursor_column = pc::cursor_column();
    s.cursor_row = pc::cursor_row();
    s.cursor_start = pc::video.cursor_start;
    s.cursor_end = pc::video.cursor_end;
    s.border = pc::video.border & 0x0F;
    const mode_shape shape = shape_of(s.mode);
    const pc::mode_geometry g = pc::geometry_of(s.mode);
    // Only the page the mode shows is copied; the other buffer keeps what it had, so it never
    // counts as a change.
    if (shape.kind == display_kind::graphics) {
        const std::size_t bytes = static_cast<std::size_t>(graphics_bytes_per_line) * shape.rows;
        pc::read_block(pc::linear(g.segment, 0), std::span(s.graphics.data(), bytes));
    } else if (shape.kind != display_kind::blank) {
        const std::size_t bytes = static_cast<std::size_t>(shape.columns) * shape.rows * 2;
        pc::read_block(pc::linear(g.segment, 0), std::span(s.text.data(), bytes));
    }
}

bool same_picture(const display_snapshot& a, const display_snapshot& b) {
    if (a.mode != b.mode || a.mode_changes != b.mode_changes || a.cursor_column != b.cursor_column ||
        a.cursor_row != b.cursor_row || a.cursor_start != b.cursor_start || a.cursor_end != b.cursor_end ||
        a.border != b.border)
        return false;
    const mode_shape shape = shape_of(a.mode);
    if (shape.kind == display_kind::graphics) {
        const std::size_t bytes = static_cast<std::size_t>(graphics_bytes_per_line) * shape.rows;
        return std::memcmp(a.graphics.data(), b.graphics.data(), bytes) == 0;
    }
    if (shape.kind == display_kind::blank) return true;
    const std::size_t bytes = static_cast<std::size_t>(shape.columns) * shape.rows * 2;
    return std::memcmp(a.text.data(), b.text.data(), bytes) == 0;
}

}  // namespace term
