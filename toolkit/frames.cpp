// Framed, titled and shadowed text windows.
#include "toolkit/frames.hpp"

#include <algorithm>
#include <string>

#include "pc/conio.hpp"
#include "pc/memory.hpp"
#include "pc/teletype.hpp"
#include "toolkit/keyboard.hpp"
#include "toolkit/window_stack.hpp"

namespace toolkit {
namespace {

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;

// One frame piece, or a run of them, at (x, y) of the current window.
void put_piece(int x, int y, std::uint8_t character, int count, std::uint8_t color) {
    if (count <= 0) return;
    pc::gotoxy(x, y);
    bioswrite(character, static_cast<std::uint16_t>(count), color);
}

// The title between two blanks on the top edge of a frame `width` wide. A start column off the
// frame leaves the cursor where the edge was drawn, at the frame's second column; the text is
// cut before the right corner, so it never runs past the frame.
void put_title(int width, std::string_view title) {
    pc::gotoxy(width / 2 - static_cast<int>(title.size() / 2) - 1, 1);
    if (title.empty()) return;
    const int start = std::max(pc::wherex(), 2);
    const int room = width - start;  // columns start .. width - 1
    if (room <= 0) return;
    pc::gotoxy(start, 1);
    std::string text = " ";
    text.append(title);
    text += ' ';
    if (static_cast<int>(text.size()) > room) text.resize(static_cast<std::size_t>(room));
    pc::printf("%s", text.c_str());
}

}  // namespace

void borderwindow(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t color,
                  std::string_view title) {
    const int w = x2 - x1 + 1;
    const int h = y2 - y1 + 1;
    pc::window(x1, y1, x2, y2);
    put_piece(1, 1, frame_top_left, 1, color);
    put_piece(2, 1, frame_horizontal, w - 2, color);
    put_title(w, title);
    put_piece(w, 1, frame_top_right, 1, color);
    put_piece(1, h, frame_bottom_left, 1, color);
    put_piece(2, h, frame_horizontal, w - 2, color);
    put_piece(w, h, frame_bottom_right, 1, color);
    for (int row = 2; row <= h - 1; ++row) {
        put_piece(1, row, frame_vertical, 1, color);
        put_piece(w, row, frame_vertical, 1, color);
    }
    pc::window(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
}

void shadow(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
    const int left = std::max(x1 + 2, 1);
    const int right = std::min(x2 + 2, screen_columns);
    const int top = std::max(y1 + 1, 1);
    const int bottom = std::min(y2 + 1, screen_rows);
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            const auto offset = static_cast<std::uint16_t>((row - 1) * 160 + (column - 1) * 2 + 1);
            pc::poke(pc::colour_text_segment, offset, pc::peek(pc::colour_text_segment, offset) & 0x07);
        }
    }
}

void displaytextwindow(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t wincolor,
                       std::uint8_t bordercolor, std::string_view title, std::uint8_t shadowon) {
    pushwindow(1, static_cast<std::int8_t>(x1), static_cast<std::int8_t>(y1), static_cast<std::int8_t>(x2),
               static_cast<std::int8_t>(y2));
    cursor_off();
    if (shadowon) shadow(x1, y1, x2, y2);
    pc::textcolor(wincolor & 0x0F);
    pc::textbackground((wincolor & 0xF0) / 16);
    pc::window(x1, y1, x2, y2);
    pc::clrscr();
    borderwindow(x1, y1, x2, y2, bordercolor, title);
    pc::gotoxy(1, 1);
}

}  // namespace toolkit
