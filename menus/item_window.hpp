// The item window of an open menu: the bar's single steps up and down, which move the bar or
// scroll the list by one row, the two arrows that show items beyond the visible rows, and the
// write of one item's row.
#pragma once

#include <cstdint>

#include "menus/item_list.hpp"
#include "toolkit/menu_state.hpp"

namespace menus {

using toolkit::down_arrow_indicator;
using toolkit::highlightrow;
using toolkit::items;
using toolkit::linenumber;
using toolkit::pointed_to_item;
using toolkit::up_arrow_indicator;

inline constexpr std::uint8_t list_color = 0x1F;   // white on blue
inline constexpr std::uint8_t bar_color = 0x71;    // blue on light grey
inline constexpr std::uint8_t frame_color = 0x1E;  // yellow on blue
inline constexpr std::uint8_t up_arrow = 30;       // ▲
inline constexpr std::uint8_t down_arrow = 31;     // ▼

// Writes ▼ at down_arrow_indicator when more items follow the current one than rows follow the
// bar, ▲ at up_arrow_indicator when items lie above the first row; a blank otherwise. Only the
// two character bytes change.
void update_arrow_indicators();

// One step down: the bar moves a row, or on the last row the list scrolls up by one and the new
// item is written there. Nothing when the current item is the last.
void do_down_arrow_action();
// One step up, the mirror image.
void do_up_arrow_action();

// Home, End, PgUp and PgDn. Each leaves the menu exactly as the single steps it stands for
// would (the same item, first row, bar row, indicators, item rows and cursor), reached in one
// move: the list pointer goes straight to its item and the item window scrolls once.
void do_home_action();       // up steps while there is a previous item
void do_end_action();        // down steps while there is a next item
void do_page_up_action();    // items - 1 up steps, fewer at the top
void do_page_down_action();  // items - 1 down steps, fewer at the bottom

// Writes the displayed text of `item` from the cursor, as characters only: the cells keep the
// list colour. The text stops at its line end, and every character shows as its glyph, so no
// write leaves the item's row or moves the screen.
void put_item_text(const linkeddataitem& item);

}  // namespace menus
