// Teletype output, as the BIOS writes DOS standard output: characters only, at the cursor, the
// whole 80x25 screen, scrolling it when the cursor passes the last row.
#include "pc/teletype.hpp"

#include <algorithm>
#include <cstdarg>

#include "pc/format.hpp"
#include "pc/memory.hpp"
#include "pc/video_bios.hpp"

namespace pc {
namespace {

constexpr int columns = 80;
constexpr int rows = 25;

std::uint8_t* cell(int column, int row) {  // 0-based
    return host_pointer(linear(colour_text_segment, static_cast<std::uint16_t>((row * columns + column) * 2)), 2);
}

// DOS standard output in text mode: a line feed goes out as carriage return and line feed.
void put_text(std::string_view text) {
    for (char c : text) {
        if (c == '\n') putch_teletype('\r');
        putch_teletype(c);
    }
}

}  // namespace

void putch_teletype(char c) {
    int column = cursor_column();
    int row = cursor_row();
    switch (c) {
        case '\a': return;
        case '\b': if (column > 0) --column; break;
        case '\r': column = 0; break;
        case '\n': ++row; break;
        default:
            if (column < columns && row < rows) cell(column, row)[0] = static_cast<std::uint8_t>(c);
            if (++column >= columns) {
                column = 0;
                ++row;
            }
    }
    if (row >= rows) {
        // The new bottom line takes the attribute under the cursor, as the BIOS does.
        const std::uint8_t attribute = cell(std::min(column, columns - 1), rows - 1)[1];
        scroll_up(1, attribute, 0, 0, rows - 1, columns - 1);
        row = rows - 1;
    }
    set_cursor_position(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
}

int printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    put_text(text);
    return static_cast<int>(text.size());
}

int puts(std::string_view text) {
    put_text(text);
    put_text("\n");
    return 0;
}

}  // namespace pc
