// The layout file of a menu: its name, derived from the menu file's, and the six values it holds
// (order, box position, text width, visible rows, title), bounded so the box fits the screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace menus {

class dos_text_file;

struct menu_layout {
    std::int8_t order = 0;      // 0 file order, 1 ascending order of displayed texts
    std::int8_t x1 = 1;         // screen column of the box's left edge
    std::int8_t y1 = 1;         // screen row of the box's top edge
    std::int8_t textwidth = 1;  // columns of item text
    std::int16_t items = 2;     // item rows visible at a time
    std::array<char, 78> title{};  // the rest of line 6, line end included, at most 77 characters
};

// The menu file's name with its last three characters replaced by "DEF" (kstmenu1.men gives
// kstmenu1.DEF, menu.mn gives menuDEF). A name shorter than three characters has none to
// replace: "DEF" is added to it.
std::string layout_file_name(std::string_view filename);

// A number as the standard decimal conversion reads it (blanks skipped, optional sign, digits
// up to the first other character, no digits 0), kept modulo 2^32 so that any length of digits
// gives its true low bytes.
std::int32_t layout_number(std::string_view text);

// The values as read, each narrowed as its field is wide (the 8-bit ones to their low byte,
// taken as signed), then bounded in order: order 0..1; x1 1..70; y1 1..20; textwidth 1 when
// x1 + textwidth is above 75, then at least 1; items at least 2, and 2 when y1 + items is
// above 20.
menu_layout bounded_layout(std::int32_t order, std::int32_t x1, std::int32_t y1, std::int32_t textwidth,
                           std::int32_t items);

// Reads the six lines of a layout file. A missing line, or one without "=", holds no value:
// its number is 0 (then bounded) and the title is empty.
menu_layout read_layout(dos_text_file& file);

}  // namespace menus
