// The item list of the current menu: a doubly linked list of fixed-size records, appended in
// file order or inserted in ascending order of their displayed texts, released as a whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "menus/item_line.hpp"
#include "toolkit/menu_state.hpp"

namespace menus {

// One menu item.
struct linkeddataitem {
    linkeddataitem* next = nullptr;
    linkeddataitem* previous = nullptr;
    std::array<char, 80> displayedtext{};  // what the menu box shows, zero-terminated
    std::array<char, 80> hiddentext{};     // what choosing it does, zero-terminated
    refusal refused = refusal::none;       // why choosing it runs nothing (its hidden text is empty then)
};

// The list globals travel with every window-stack entry, so their storage lies in the toolkit
// beside the stack; these are the same variables.
using toolkit::counteditems;
using toolkit::llfinger;
using toolkit::llhead;
using toolkit::llpointer;
using toolkit::lltail;

// Adds an item with the displayed text `d` and hidden text `h` (each cut to 79 characters):
// after `lltail` for `sortspec` 0, in ascending order of displayed texts for 1. Returns 0. When
// no record can be had it writes "Out of heap space in function addtolink" at the cursor and
// ends the program with exit code 2, leaving the screen as it is.
// A refused item (`refused` other than none) is added with an empty hidden text.
std::int16_t addtolink(std::string_view d, std::string_view h, std::int16_t sortspec,
                       refusal refused = refusal::none);

// A whole menu's items in ascending order, as addtolink with sortspec 1 leaves them item by
// item (equal texts included), in n log n steps instead of a walk from the head per item: each
// record is linked where it will stand among the equal texts before it, and the list is sorted
// stably once, by settle() or at the end of the scope. Only a list empty at the start is placed
// this way; items added to a longer one go through addtolink. Until settled, the list holds
// every record, out of order.
class ascending_items {
public:
    ascending_items();
    ~ascending_items();
    ascending_items(const ascending_items&) = delete;
    ascending_items& operator=(const ascending_items&) = delete;

    void add(std::string_view d, std::string_view h, refusal refused = refusal::none);
    void settle();

private:
    bool placing_all_at_once_;
    std::size_t count_ = 0;  // records placed since the list was last sorted
};

// Releases every record from `llhead` on; `llhead` ends as none.
void freelist();

// Whether displayed text `a` sorts before or with `b`: character by character as unsigned
// codes, a text that is the start of another first.
bool sorts_before_or_with(const linkeddataitem& a, const linkeddataitem& b);

// Lets only `records` more records be allocated, as if the heap ran out after them; nullopt
// lifts the limit (tests).
void set_record_budget(std::optional<std::size_t> records);

}  // namespace menus
