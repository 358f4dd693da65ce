// Records of the item list: allocation, the two ways of linking one in, and release.
#include "menus/item_list.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "pc/dos.hpp"
#include "pc/text_buffer.hpp"
#include "pc/teletype.hpp"

namespace menus {
namespace {

std::optional<std::size_t> record_budget;

// Records are owned by their list from addtolink to freelist; these two are the only places
// that create and destroy them.
linkeddataitem* allocate_record() {
    if (record_budget) {
        if (*record_budget == 0) return nullptr;
        --*record_budget;
    }
    return new (std::nothrow) linkeddataitem{};
}
void release(linkeddataitem* record) { delete record; }

// Running out of memory while a menu loads ends the console where it stands, its message left
// on the screen for the user to read.
[[noreturn]] void out_of_heap_space() {
    pc::printf("Out of heap space in function addtolink");
    pc::exit(2, true);
}

using pc::copy_text;

void link_in_front_of(linkeddataitem* record, linkeddataitem* before) {
    record->next = before;
    record->previous = before->previous;
    if (before->previous) before->previous->next = record;
    before->previous = record;
    if (before == llhead) llhead = record;
}

void link_after_tail(linkeddataitem* record) {
    record->previous = lltail;
    lltail->next = record;
    lltail = record;
}

// Ascending order. A new text equal to the head's goes in front of it; one equal to any later
// item goes after all items equal to it.
void insert_in_order(linkeddataitem* record) {
    if (sorts_before_or_with(*record, *llhead)) {
        link_in_front_of(record, llhead);
        return;
    }
    if (sorts_before_or_with(*lltail, *record)) {
        link_after_tail(record);
        return;
    }
    llpointer = llhead;
    while (sorts_before_or_with(*llpointer, *record)) llpointer = llpointer->next;
    link_in_front_of(record, llpointer);
}

}  // namespace

bool sorts_before_or_with(const linkeddataitem& a, const linkeddataitem& b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a.displayedtext.data());
    const auto* y = reinterpret_cast<const unsigned char*>(b.displayedtext.data());
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    return *x <= *y;
}

std::int16_t addtolink(std::string_view d, std::string_view h, std::int16_t sortspec, refusal refused) {
    llfinger = allocate_record();
    if (!llfinger) out_of_heap_space();
    linkeddataitem* record = llfinger;
    record->next = record->previous = nullptr;
    copy_text(record->displayedtext, d);
    copy_text(record->hiddentext, refused == refusal::none ? h : std::string_view{});
    record->refused = refused;
    if (!llhead) {
        llhead = lltail = record;
    } else if (sortspec == 0) {
        link_after_tail(record);
    } else {
        insert_in_order(record);
    }
    return 0;
}

void freelist() {
    while (llhead) {
        linkeddataitem* record = llhead;
        llhead = record->next;
        release(record);
    }
}

void set_record_budget(std::optional<std::size_t> records) { record_budget = records; }

}  // namespace menus
