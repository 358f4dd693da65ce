// The select box's menu state: the globals that every window-stack entry saves at its push and
// puts back at its pop. They live here, beside the stack, because the stack sits below the menus
// library and must copy them without depending on it; menus/ re-exports them under its own
// namespace. The stack copies the pointers only; the records belong to the menus' item lists.
#pragma once

#include <cstdint>

namespace menus {
struct linkeddataitem;  // one menu item (menus/item_list.hpp)
}

namespace toolkit {

inline std::int16_t items = 0;          // rows of the item window
inline std::int16_t highlightrow = 0;   // row of the bar within the item window
inline std::int16_t linenumber = 0;     // row after the last item of the first page
inline std::uint16_t pointed_to_item = 0;       // position of the current item in the list
inline std::uint16_t up_arrow_indicator = 0;    // video-memory offset of the up indicator
inline std::uint16_t down_arrow_indicator = 0;  // video-memory offset of the down indicator

inline menus::linkeddataitem* llhead = nullptr;     // first record of the current list
inline menus::linkeddataitem* lltail = nullptr;     // last record
inline menus::linkeddataitem* llpointer = nullptr;  // current item (walking pointer while loading)
inline menus::linkeddataitem* llfinger = nullptr;   // record allocated last
inline std::int16_t counteditems = 0;               // records in the list

// Every value back to zero and every pointer to none (tests). Releases nothing.
inline void reset_menu_state() {
    items = highlightrow = linenumber = 0;
    pointed_to_item = up_arrow_indicator = down_arrow_indicator = 0;
    llhead = lltail = llpointer = llfinger = nullptr;
    counteditems = 0;
}

}  // namespace toolkit
