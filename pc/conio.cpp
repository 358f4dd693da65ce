// The console library on the 80x25 colour text screen. Output goes straight to display memory
// at the BIOS cursor; the window and the colour are this library's own state.
#include "pc/conio.hpp"

#include <algorithm>
#include <cstdarg>

#include "pc/format.hpp"
#include "pc/memory.hpp"
#include "pc/video_bios.hpp"

namespace pc {
namespace {

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;

text_info state;

std::uint8_t* cell(int column, int row) {  // 1-based, on screen
    return host_pointer(linear(colour_text_segment, static_cast<std::uint16_t>(((row - 1) * screen_columns + (column - 1)) * 2)), 2);
}

bool on_screen(int column, int row) {
    return column >= 1 && column <= screen_columns && row >= 1 && row <= screen_rows;
}

// One character of console output at the absolute position (x, y), moving on as a terminal does.
void put_console_char(char c, int& x, int& y) {
    switch (c) {
        case '\a': break;
        case '\b': if (x > state.winleft) --x; break;
        case '\n': ++y; break;
        case '\r': x = state.winleft; break;
        default:
            if (on_screen(x, y)) {
                std::uint8_t* p = cell(x, y);
                p[0] = static_cast<std::uint8_t>(c);
                p[1] = state.attribute;
            }
            ++x;
    }
    if (x > state.winright) {
        x = state.winleft;
        ++y;
    }
    if (y > state.winbottom) {
        scroll_up(1, state.attribute, state.wintop - 1, state.winleft - 1, state.winbottom - 1, state.winright - 1);
        y = state.winbottom;
    }
}

}  // namespace

void window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > screen_columns || bottom > screen_rows) return;
    if (left > right || top > bottom) return;
    state.winleft = static_cast<std::uint8_t>(left);
    state.wintop = static_cast<std::uint8_t>(top);
    state.winright = static_cast<std::uint8_t>(right);
    state.winbottom = static_cast<std::uint8_t>(bottom);
    gotoxy(1, 1);
}

void gotoxy(int x, int y) {
    const int width = state.winright - state.winleft + 1;
    const int height = state.winbottom - state.wintop + 1;
    if (x < 1 || y < 1 || x > width || y > height) return;
    set_cursor_position(static_cast<std::uint8_t>(state.winleft + x - 2), static_cast<std::uint8_t>(state.wintop + y - 2));
}

void clrscr() {
    scroll_up(0, state.attribute, state.wintop - 1, state.winleft - 1, state.winbottom - 1, state.winright - 1);
    gotoxy(1, 1);
}

void textcolor(int colour) { state.attribute = static_cast<std::uint8_t>((state.attribute & 0x70) | (colour & 0x8F)); }

void textbackground(int colour) {
    state.attribute = static_cast<std::uint8_t>((state.attribute & 0x8F) | ((colour << 4) & 0x70));
}

void textattr(int attribute) { state.attribute = static_cast<std::uint8_t>(attribute); }

int cputs(std::string_view text) {
    int x = cursor_column() + 1;
    int y = cursor_row() + 1;
    for (char c : text) put_console_char(c, x, y);
    set_cursor_position(static_cast<std::uint8_t>(std::clamp(x, 1, screen_columns) - 1),
                        static_cast<std::uint8_t>(std::clamp(y, 1, screen_rows) - 1));
    return text.empty() ? 0 : static_cast<unsigned char>(text.back());
}

int cprintf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    cputs(text);
    return static_cast<int>(text.size());
}

void gettextinfo(text_info& info) {
    state.currmode = current_mode();
    state.curx = static_cast<std::uint8_t>(wherex());
    state.cury = static_cast<std::uint8_t>(wherey());
    info = state;
}

int wherex() { return cursor_column() + 2 - state.winleft; }
int wherey() { return cursor_row() + 2 - state.wintop; }

int gettext(int left, int top, int right, int bottom, void* destination) {
    if (left > right || top > bottom) return 0;
    auto* out = static_cast<std::uint8_t*>(destination);
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column, out += 2) {
            if (!on_screen(column, row)) continue;
            const std::uint8_t* p = cell(column, row);
            out[0] = p[0];
            out[1] = p[1];
        }
    }
    return 1;
}

int puttext(int left, int top, int right, int bottom, const void* source) {
    if (left > right || top > bottom) return 0;
    const auto* in = static_cast<const std::uint8_t*>(source);
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column, in += 2) {
            if (!on_screen(column, row)) continue;
            std::uint8_t* p = cell(column, row);
            p[0] = in[0];
            p[1] = in[1];
        }
    }
    return 1;
}

void reset_conio() { state = text_info{}; }

}  // namespace pc
