// The viewer's keys.
#include "viewer/scrolling.hpp"

#include "pc/scan_codes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace viewer {
namespace {


enum class move { line_up, line_down, page_up, page_down, first, last, column_left, column_right };

struct key_binding {
    std::uint8_t scan;
    move action;
};

// Cursor keys by scan code alone, as the console's menus take them: the numeric keypad's keys
// act as the cursor keys they carry, NumLock on or off.
constexpr std::array<key_binding, 8> bindings{{
    {pc::scan::up, move::line_up},
    {pc::scan::down, move::line_down},
    {pc::scan::page_up, move::page_up},
    {pc::scan::page_down, move::page_down},
    {pc::scan::home, move::first},
    {pc::scan::end, move::last},
    {pc::scan::left, move::column_left},
    {pc::scan::right, move::column_right},
}};

// A page move keeps one line of the old page on the screen, so the reader does not lose the place.
constexpr std::size_t page_step = text_rows - 1;

std::size_t back(std::size_t from, std::size_t by) { return from > by ? from - by : 0; }

void perform(position& p, move m) {
    switch (m) {
    case move::line_up: p.top = back(p.top, 1); break;
    case move::line_down: p.top = std::min(p.top + 1, last_top(p)); break;
    case move::page_up: p.top = back(p.top, page_step); break;
    case move::page_down: p.top = std::min(p.top + page_step, last_top(p)); break;
    case move::first: p.top = 0; p.left = 0; break;
    case move::last: p.top = last_top(p); p.left = 0; break;
    case move::column_left: p.left = back(p.left, horizontal_step); break;
    case move::column_right: p.left = std::min(p.left + horizontal_step, last_left(p)); break;
    }
}

// From the end: `top` counts down to the last page, and up without a bound known here; Home
// goes to the first line, whose number is known.
void perform_from_end(position& p, move m) {
    const std::size_t last_page = std::min<std::size_t>(p.top, text_rows);
    switch (m) {
    case move::line_up: p.top += 1; break;
    case move::line_down: p.top = std::max(back(p.top, 1), last_page); break;
    case move::page_up: p.top += page_step; break;
    case move::page_down: p.top = std::max(back(p.top, page_step), last_page); break;
    case move::first: p = position{p.line_count, p.widest, 0, 0, p.counting, false}; break;
    case move::last: p.top = last_page; p.left = 0; break;
    case move::column_left:
    case move::column_right: perform(p, m); break;
    }
}

bool is_leave_key(pc::key k) { return k.scan == pc::scan::escape || k.ascii == 'q' || k.ascii == 'Q'; }

}  // namespace

std::size_t last_top(const position& p) { return back(p.line_count, text_rows); }
std::size_t last_left(const position& p) { return back(p.widest, screen_columns); }

key_result apply_key(position& p, pc::key k) {
    if (is_leave_key(k)) return key_result::leave;
    const auto binding = std::ranges::find(bindings, k.scan, &key_binding::scan);
    if (binding == bindings.end()) return key_result::unchanged;
    const position before = p;
    if (p.from_end) {
        perform_from_end(p, binding->action);
    } else {
        perform(p, binding->action);
    }
    const bool moved = p.top != before.top || p.left != before.left || p.from_end != before.from_end;
    return moved ? key_result::moved : key_result::unchanged;
}

}  // namespace viewer
