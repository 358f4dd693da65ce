// Bar steps, indicators and item rows in the item window.
#include "menus/item_window.hpp"

#include <algorithm>
#include <cstdlib>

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

linkeddataitem* walk(linkeddataitem* from, int steps) {
    for (; steps > 0 && from; --steps) from = from->next;
    for (; steps < 0 && from; ++steps) from = from->previous;
    return from;
}

// Writes the items of rows `first` to `last` of the item window, in that order (either may be
// the larger), from `item`, the one on row `first`.
void put_rows(linkeddataitem* item, int first, int last) {
    const int direction = first <= last ? 1 : -1;
    for (int row = first;; row += direction) {
        pc::gotoxy(1, row);
        put_item_text(*item);
        if (row == last) break;
        item = walk(item, direction);
    }
}

// `steps` single steps (down for positive, up for negative), `steps` already bounded by the
// list's ends, landing on `target` (the item that many places away). The bar walks to the edge
// row it heads for and the list scrolls the rest; the rows scrolled in are written so that the
// last one written is the edge row, as the last single step writes it.
void jump(int steps, linkeddataitem* target) {
    if (steps == 0 || !target) return;
    const int rows = items;
    const int row = std::clamp(highlightrow + steps, 1, rows);
    const int scrolled = steps - (row - highlightrow);  // rows the first shown item moves
    toolkit::highlight_off(highlightrow, list_color);
    pointed_to_item = static_cast<std::uint16_t>(pointed_to_item + steps);
    llpointer = target;
    highlightrow = static_cast<std::int16_t>(row);
    if (scrolled != 0) {
        const int freed = std::min(std::abs(scrolled), rows);
        toolkit::scrollwindow(scrolled > 0 ? 1 : 0, static_cast<std::uint8_t>(freed));
        if (scrolled > 0)
            put_rows(walk(target, -(freed - 1)), rows - freed + 1, rows);
        else
            put_rows(walk(target, freed - 1), freed, 1);
    }
    toolkit::highlight_on(highlightrow, bar_color);
    update_arrow_indicators();
}

int items_below() { return std::max(0, counteditems - static_cast<int>(pointed_to_item)); }
int items_above() { return std::max(0, static_cast<int>(pointed_to_item) - 1); }

}  // namespace

void do_home_action() {
    if (llpointer) jump(-items_above(), llhead);
}

void do_end_action() {
    if (llpointer) jump(items_below(), lltail);
}

void do_page_up_action() {
    const int steps = std::min(items - 1, items_above());
    if (llpointer) jump(-steps, walk(llpointer, -steps));
}

void do_page_down_action() {
    const int steps = std::min(items - 1, items_below());
    if (llpointer) jump(steps, walk(llpointer, steps));
}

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
