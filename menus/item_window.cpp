// Bar steps, indicators and item rows in the item window.
#include "menus/item_window.hpp"

#include <algorithm>

#include "menus/item_line.hpp"
#include "pc/conio.hpp"
#include "pc/memory.hpp"
#include "pc/video_bios.hpp"
#include "toolkit/highlight.hpp"

namespace menus {
namespace {

constexpr std::uint8_t blank = 32;

void put_character_byte(std::uint16_t offset, std::uint8_t c) { pc::poke(pc::colour_text_segment, offset, c); }

void bar_to_row(std::int16_t row) {
    toolkit::highlight_off(highlightrow, list_color);
    highlightrow = row;
    toolkit::highlight_on(highlightrow, bar_color);
}

}  // namespace

void update_arrow_indicators() {
    const bool more_below =
        static_cast<std::uint16_t>(items - highlightrow) < static_cast<std::uint16_t>(counteditems - pointed_to_item);
    put_character_byte(down_arrow_indicator, more_below ? down_arrow : blank);
    put_character_byte(up_arrow_indicator, pointed_to_item > highlightrow ? up_arrow : blank);
}

void do_down_arrow_action() {
    if (!llpointer || !llpointer->next) return;
    if (highlightrow < items) {
        ++pointed_to_item;
        llpointer = llpointer->next;
        bar_to_row(static_cast<std::int16_t>(highlightrow + 1));
    } else if (highlightrow == items) {
        toolkit::highlight_off(highlightrow, list_color);
        toolkit::scrollwindow(1);
        ++pointed_to_item;
        llpointer = llpointer->next;
        pc::gotoxy(1, items);
        put_item_text(*llpointer);
        toolkit::highlight_on(highlightrow, bar_color);
    } else {
        return;
    }
    update_arrow_indicators();
}

void do_up_arrow_action() {
    if (!llpointer || !llpointer->previous) return;
    if (highlightrow > 1) {
        --pointed_to_item;
        llpointer = llpointer->previous;
        bar_to_row(static_cast<std::int16_t>(highlightrow - 1));
    } else if (highlightrow == 1) {
        toolkit::highlight_off(highlightrow, list_color);
        toolkit::scrollwindow(0);
        --pointed_to_item;
        llpointer = llpointer->previous;
        pc::gotoxy(1, 1);
        put_item_text(*llpointer);
        toolkit::highlight_on(highlightrow, bar_color);
    } else {
        return;
    }
    update_arrow_indicators();
}

void put_item_text(const linkeddataitem& item) {
    int column = pc::cursor_column();
    const int row = pc::cursor_row();
    for (char c : text_of(item.displayedtext)) {
        if (c == '\n' || column >= 80) break;
        put_character_byte(static_cast<std::uint16_t>((row * 80 + column) * 2), static_cast<std::uint8_t>(c));
        ++column;
    }
    pc::set_cursor_position(static_cast<std::uint8_t>(std::min(column, 79)), static_cast<std::uint8_t>(row));
}

}  // namespace menus
