// The window stack: its entries, their saved cells, and the overflow kept beyond the nineteenth.
#include "toolkit/window_stack.hpp"

#include <algorithm>
#include <new>

namespace toolkit {
namespace {

// Entries pushed while the array's nineteen were open, most recent last.
std::vector<textwindowstack> overflow;

// The right and bottom limits that keep a window and its shadow on the screen.
constexpr int last_window_column = 78;
constexpr int last_window_row = 24;

void save_menu_state(textwindowstack& entry) {
    entry.hirow = highlightrow;
    entry.linenum = linenumber;
    entry.nitems = items;
    entry.counteditems = counteditems;
    entry.llhead = llhead;
    entry.lltail = lltail;
    entry.llfinger = llfinger;
    entry.llpointer = llpointer;
    entry.up_arrow_indicator = up_arrow_indicator;
    entry.down_arrow_indicator = down_arrow_indicator;
    entry.pointed_to_item = pointed_to_item;
}

void restore_menu_state(const textwindowstack& entry) {
    llhead = entry.llhead;
    lltail = entry.lltail;
    llfinger = entry.llfinger;
    llpointer = entry.llpointer;
    up_arrow_indicator = entry.up_arrow_indicator;
    down_arrow_indicator = entry.down_arrow_indicator;
    pointed_to_item = entry.pointed_to_item;
    linenumber = entry.linenum;
    highlightrow = entry.hirow;
    items = entry.nitems;
    counteditems = entry.counteditems;
}

// Saves the cells; when the buffer cannot be had the entry keeps no cells and its pop puts
// back the state only.
void save_cells(textwindowstack& entry) {
    const saved_rectangle r = saved_rectangle_of(entry.x1, entry.y1, entry.x2, entry.y2);
    if (r.bytes() == 0) return;
    try {
        entry.screenbuffer.resize(r.bytes());
    } catch (const std::bad_alloc&) {
        entry.screenbuffer.clear();
        return;
    }
    pc::gettext(r.left, r.top, r.right, r.bottom, entry.screenbuffer.data());
}

void restore_cells(textwindowstack& entry) {
    const saved_rectangle r = saved_rectangle_of(entry.x1, entry.y1, entry.x2, entry.y2);
    if (!entry.screenbuffer.empty() && entry.screenbuffer.size() == r.bytes())
        pc::puttext(r.left, r.top, r.right, r.bottom, entry.screenbuffer.data());
    std::vector<std::uint8_t>().swap(entry.screenbuffer);  // released at the pop
}

void restore_console_state(const pc::text_info& ti) {
    pc::window(ti.winleft, ti.wintop, ti.winright, ti.winbottom);
    pc::textattr(ti.attribute);
    pc::gotoxy(ti.curx, ti.cury);
}

void fill(textwindowstack& entry, std::int8_t wintype, std::int8_t x1, std::int8_t y1, std::int8_t x2,
          std::int8_t y2) {
    entry.textwindowtype = wintype;
    entry.x1 = x1;
    entry.y1 = y1;
    entry.x2 = x2;
    entry.y2 = y2;
    save_menu_state(entry);
    pc::gettextinfo(entry.ti);
    save_cells(entry);
}

void close(textwindowstack& entry) {
    restore_menu_state(entry);
    restore_cells(entry);
    restore_console_state(entry.ti);
}

}  // namespace

std::size_t saved_rectangle::bytes() const {
    if (right < left || bottom < top) return 0;
    return 2 * static_cast<std::size_t>(right - left + 1) * static_cast<std::size_t>(bottom - top + 1);
}

// The window, the two columns to its right and the row below it, which its shadow may darken.
saved_rectangle saved_rectangle_of(int x1, int y1, int x2, int y2) {
    const int right = std::min(x2, last_window_column);
    const int bottom = std::min(y2, last_window_row);
    return {x1, y1, right + 2, bottom + 1};
}

void pushwindow(std::int8_t wintype, std::int8_t x1, std::int8_t y1, std::int8_t x2, std::int8_t y2) {
    if (windowstackpointer >= windowstack_open_limit) {
        fill(overflow.emplace_back(), wintype, x1, y1, x2, y2);
        return;
    }
    fill(windowstack[windowstackpointer], wintype, x1, y1, x2, y2);
    ++windowstackpointer;
}

void popwindow() {
    if (!overflow.empty()) {
        close(overflow.back());
        overflow.pop_back();
        return;
    }
    if (windowstackpointer == 0) return;
    --windowstackpointer;
    close(windowstack[windowstackpointer]);
}

void savescreen() { pushwindow(2, 1, 1, 80, 25); }
void restorescreen() { popwindow(); }

std::size_t open_windows() { return windowstackpointer + overflow.size(); }

void reset_window_stack() {
    for (auto& entry : windowstack) entry = textwindowstack{};
    windowstackpointer = 0;
    overflow.clear();
    overflow.shrink_to_fit();
}

}  // namespace toolkit
