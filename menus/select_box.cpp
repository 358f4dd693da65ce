// The select box: its two ways in, the menu box drawing, the key loop with its key table, help,
// and the two ways out.
#include "menus/select_box.hpp"

#include <algorithm>
#include <string>

#include "menus/item_line.hpp"
#include "menus/menu_loader.hpp"
#include "pc/colours.hpp"
#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "pc/scan_codes.hpp"
#include "pc/text_buffer.hpp"
#include "toolkit/frames.hpp"
#include "toolkit/highlight.hpp"
#include "toolkit/keyboard.hpp"
#include "toolkit/message_window.hpp"
#include "toolkit/window_stack.hpp"

namespace menus {
namespace {

constexpr std::uint8_t separator_left = 204;   // ╠
constexpr std::uint8_t separator_line = 205;   // ═
constexpr std::uint8_t separator_right = 185;  // ╣
constexpr std::uint8_t item_column_line = 179;  // │


constexpr std::string_view help_command = "readme kestro.txt";

// The title on row 2 of the box window, centred as (textwidth + 4) / 2 - L / 2 + 2 with L its
// length, line end counted. A title that would not fit there between the frame's sides starts
// at the first inner column and is cut at the last, so it never runs over the frame.
void put_title(std::string_view title, int textwidth) {
    const int start = (textwidth + 4) / 2 - static_cast<int>(title.size()) / 2 + 2;
    std::string_view shown = title.substr(0, std::min(title.find('\n'), title.size()));
    const int first = 2, last = textwidth + 3;
    int column = start;
    if (column < first || column + static_cast<int>(shown.size()) - 1 > last) {
        column = first;
        shown = shown.substr(0, static_cast<std::size_t>(last - first + 1));
    }
    if (shown.empty()) return;
    pc::gotoxy(column, 2);
    pc::cputs(shown);
}

void put_separator(int textwidth) {
    pc::gotoxy(1, 3);
    toolkit::bioswrite(separator_left, 1, frame_color);
    pc::gotoxy(2, 3);
    toolkit::bioswrite(separator_line, static_cast<std::uint16_t>(textwidth + 2), frame_color);
    pc::gotoxy(textwidth + 4, 3);
    toolkit::bioswrite(separator_right, 1, frame_color);
}

void put_first_page() {
    linenumber = 1;
    for (const linkeddataitem* item = llhead; item && linenumber <= items; item = item->next) {
        pc::gotoxy(1, linenumber);
        put_item_text(*item);
        ++linenumber;
    }
}

// The menu box from the layout values, its first page, and the bar's starting state.
void open_menu_box(const menu_layout& layout) {
    const int x1 = layout.x1, y1 = layout.y1, tw = layout.textwidth;
    const int right = x1 + tw + 3, bottom = y1 + items + 3;
    toolkit::displaytextwindow(static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
                               static_cast<std::int16_t>(right), static_cast<std::int16_t>(bottom), list_color,
                               frame_color, "", 1);
    pc::window(x1, y1, right, bottom);
    put_separator(tw);
    put_title(text_of(layout.title), tw);
    const char vertical[] = {static_cast<char>(item_column_line), '\0'};
    for (int row = 4; row <= items + 3; ++row) {
        pc::gotoxy(3, row);
        pc::cputs(vertical);
    }
    pc::window(x1 + 3, y1 + 3, x1 + tw + 2, y1 + items + 2);
    put_first_page();
    llpointer = llhead;
    highlightrow = 1;
    pointed_to_item = 1;
    up_arrow_indicator = static_cast<std::uint16_t>((y1 + 2) * 160 + x1 * 2);
    down_arrow_indicator = static_cast<std::uint16_t>((y1 + items + 1) * 160 + x1 * 2);
}

// F1: the help text through the viewer, on a cleared screen that is then put back.
void help() {
    toolkit::savescreen();
    pc::textcolor(pc::colour::green);
    pc::textbackground(pc::colour::black);
    pc::window(1, 1, 80, 25);
    pc::clrscr();
    pc::system(help_command);
    toolkit::cursor_off();
    toolkit::restorescreen();
}

struct key_action {
    std::uint8_t scan;
    void (*act)();
};
constexpr std::array key_table{
    key_action{pc::scan::down, do_down_arrow_action}, key_action{pc::scan::up, do_up_arrow_action},
    key_action{pc::scan::home, do_home_action},       key_action{pc::scan::end, do_end_action},
    key_action{pc::scan::page_up, do_page_up_action}, key_action{pc::scan::page_down, do_page_down_action},
    key_action{pc::scan::f1, help},
};

void act_on(std::uint8_t scan) {
    for (const auto& k : key_table)
        if (k.scan == scan) return k.act();
}

void set_result(std::string_view displayed, std::string_view hidden) {
    pc::copy_text(lastdisplayedtext, displayed);
    pc::copy_text(lasthiddentext, hidden);
}

// Escape: the list is released, then the box's entry and the one below it are popped.
void leave_menu() {
    set_result("NULL", "NULL");
    toolkit::kbkeypressed = 0;
    freelist();
    toolkit::popwindow();
    toolkit::popwindow();
}

// Enter on an item whose hidden text was refused: the message says why nothing runs, and the
// menu goes on as if no key had been pressed (an Escape that closes the message leaves nothing).
void explain_refusal(refusal r) {
    const refusal_message m = message_for(r);
    toolkit::show_message_window(" Menu Item ", m.first, m.second);
    toolkit::kbscan = 0;
    toolkit::kbkeypressed = 0;
}

void say_items_left_out() {
    toolkit::show_message_window(" Menu Configuration Error ", "This menu holds more items than fit:",
                                 "only the first 32,767 are shown.");
}

// Enter: the select box's save over the item window, the console window at this moment, then
// the chosen row dimmed while its action runs.
void choose_item() {
    if (llpointer)
        set_result(text_of(llpointer->displayedtext), text_of(llpointer->hiddentext));
    pc::text_info ti;
    pc::gettextinfo(ti);
    toolkit::pushwindow(1, static_cast<std::int8_t>(ti.winleft), static_cast<std::int8_t>(ti.wintop),
                        static_cast<std::int8_t>(ti.winright), static_cast<std::int8_t>(ti.winbottom));
    toolkit::lowlight(highlightrow);
}

}  // namespace

std::int16_t displayselectbox(std::string_view filename) {
    if (toolkit::kbscan != resume_marker) {
        menu_layout layout;
        bool items_left_out = false;
        if (load_menu(filename, layout, items_left_out) != 0) return -1;
        open_menu_box(layout);
        if (items_left_out) say_items_left_out();
    }
    toolkit::highlight_on(highlightrow, bar_color);
    toolkit::kbscan = 0;
    update_arrow_indicators();
    for (;;) {
        toolkit::tic();
        if (toolkit::kbkeypressed == 1) act_on(toolkit::kbscan);
        if (toolkit::kbscan == pc::scan::escape) {
            leave_menu();
            return 0;
        }
        if (toolkit::kbscan == pc::scan::enter && llpointer && llpointer->refused != refusal::none) {
            explain_refusal(llpointer->refused);
        } else if (toolkit::kbscan == pc::scan::enter) {
            choose_item();
            return 0;
        }
    }
}

}  // namespace menus
