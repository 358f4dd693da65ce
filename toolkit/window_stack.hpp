// The stack of saved windows: everything the console draws over the screen is pushed here first
// (the cells it will cover, the console library's window, colour and cursor, and the menu
// state) and popped to close it, last in first out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/conio.hpp"
#include "toolkit/menu_state.hpp"

namespace toolkit {

// One saved window.
struct textwindowstack {
    std::int8_t textwindowtype = 0;  // 1 a text window, 2 the whole screen; stored only
    std::int8_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // corners as pushed, before the screen limits
    std::int16_t hirow = 0;
    std::int16_t linenum = 0;
    std::int16_t nitems = 0;
    std::int16_t counteditems = 0;
    pc::text_info ti{};
    std::vector<std::uint8_t> screenbuffer;  // (character, attribute) pairs, row by row
    menus::linkeddataitem* llhead = nullptr;
    menus::linkeddataitem* lltail = nullptr;
    menus::linkeddataitem* llpointer = nullptr;
    menus::linkeddataitem* llfinger = nullptr;
    std::uint16_t up_arrow_indicator = 0;
    std::uint16_t down_arrow_indicator = 0;
    std::uint16_t pointed_to_item = 0;
};

inline constexpr std::size_t windowstack_entries = 20;
// Entries the array holds open at once; the last slot is never filled.
inline constexpr std::uint8_t windowstack_open_limit = 19;

inline std::array<textwindowstack, windowstack_entries> windowstack{};
inline std::uint8_t windowstackpointer = 0;  // index the next push fills; never above 19

// Saves the cells of the window with these corners, its shadow's cells, the console state and
// the menu state. Nineteen entries fit in `windowstack`; pushes beyond that are kept in an
// overflow list, so deeper nesting still pairs every push with its pop.
void pushwindow(std::int8_t wintype, std::int8_t x1, std::int8_t y1, std::int8_t x2, std::int8_t y2);
// Closes the most recent entry: menu state, then cells, then window, colour and cursor come
// back. With no entry open it does nothing.
void popwindow();

void savescreen();     // pushwindow(2, 1, 1, 80, 25)
void restorescreen();  // popwindow()

// Entries open, overflow included.
std::size_t open_windows();

// The screen rectangle an entry with these corners saves, after the screen limits.
struct saved_rectangle {
    int left, top, right, bottom;
    std::size_t bytes() const;  // 0 for an empty rectangle
};
saved_rectangle saved_rectangle_of(int x1, int y1, int x2, int y2);

// Empties the stack, overflow included (tests).
void reset_window_stack();

}  // namespace toolkit
