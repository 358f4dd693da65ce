// The work area and the title bar of the console's screen.
#include "toolkit/title_bar.hpp"

#include <algorithm>
#include <string>

#include "pc/conio.hpp"
#include "pc/teletype.hpp"
#include "toolkit/keyboard.hpp"

namespace toolkit {
namespace {

constexpr std::uint8_t bar_top_left = 218;      // ┌
constexpr std::uint8_t bar_top_right = 191;     // ┐
constexpr std::uint8_t bar_bottom_left = 192;   // └
constexpr std::uint8_t bar_bottom_right = 217;  // ┘
constexpr std::uint8_t bar_horizontal = 196;    // ─
constexpr std::uint8_t bar_vertical = 179;      // │

constexpr int first_inner_column = 2;
constexpr int last_inner_column = 79;

// A character through standard output, so the cell keeps the bar's colour.
void put_char(int x, int y, std::uint8_t c) {
    pc::gotoxy(x, y);
    pc::printf("%c", static_cast<char>(c));
}

// Text through standard output from column x of row y, cut so that it stays between the sides.
void put_text(int x, int y, std::string_view text) {
    x = std::max(x, first_inner_column);
    const int room = last_inner_column - x + 1;
    if (room <= 0 || text.empty()) return;
    const std::string shown(text.substr(0, std::min<std::size_t>(text.size(), static_cast<std::size_t>(room))));
    pc::gotoxy(x, y);
    pc::printf("%s", shown.c_str());
}

}  // namespace

void blankworkarea() {
    pc::window(1, 1, 80, 25);
    pc::gotoxy(1, 1);
    bioswrite(light_shade, 2000, workarea_color);
}

void programtitle(std::string_view name1, std::string_view name2, std::string_view name3) {
    bioswrite(' ', 320, workarea_color);
    pc::gotoxy(2, 1);
    bioswrite(bar_horizontal, 78, workarea_color);
    pc::gotoxy(2, 4);
    bioswrite(bar_horizontal, 78, workarea_color);
    put_char(1, 1, bar_top_left);
    put_char(80, 1, bar_top_right);
    put_char(1, 4, bar_bottom_left);
    put_char(80, 4, bar_bottom_right);
    for (int row : {2, 3}) {
        put_char(1, row, bar_vertical);
        put_char(80, row, bar_vertical);
    }
    put_text(2, 2, name1);
    put_text(80 - static_cast<int>(name2.size()), 2, name2);
    put_text(40 - static_cast<int>(name3.size() / 2), 3, name3);
    pc::gotoxy(1, 5);
}

}  // namespace toolkit
