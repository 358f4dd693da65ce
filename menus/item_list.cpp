// Records of the item list: allocation, the two ways of linking one in, and release.
#include "menus/item_list.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <memory_resource>
#include <set>
#include <string_view>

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

// A record's place in ascending order, as the index holds it: the text's first 8 bytes as one
// big-endian number (zeros after a shorter text, which ends at its first zero) decide most
// comparisons without reading the record; the rest of the text decides the others.
struct sort_key {
    std::uint64_t head = 0;
    std::string_view text;
    linkeddataitem* record = nullptr;
};

sort_key key_of(linkeddataitem* record) {
    sort_key k{0, record->displayedtext.data(), record};
    for (std::size_t i = 0; i < 8; ++i)
        k.head = k.head << 8 | (i < k.text.size() ? static_cast<unsigned char>(k.text[i]) : 0u);
    return k;
}

// Ascending order of displayed texts (string_view compares as unsigned codes, a text before the
// longer texts it starts, as sorts_before_or_with does).
struct by_text {
    bool operator()(const sort_key& a, const sort_key& b) const {
        if (a.head != b.head) return a.head < b.head;
        // The same first 8 bytes: a text shorter than that is the whole of both.
        return a.text.substr(std::min<std::size_t>(8, a.text.size())) < b.text.substr(std::min<std::size_t>(8, b.text.size()));
    }
};

// The records of the list being sorted in, by displayed text and, among equal texts, in list
// order, so that a sorted insertion finds its place in log n steps instead of walking the list
// from its head. It speaks for the list only while every record came in through a sorted
// insertion and the list is still the one it last saw (the same head and tail); otherwise the
// walk decides, as it always could.
struct sorted_index {
    using records_by_text = std::pmr::multiset<sort_key, by_text>;
    std::pmr::monotonic_buffer_resource nodes;  // one list's, handed out in order, released at once
    records_by_text records{&nodes};
    const linkeddataitem* head = nullptr;
    const linkeddataitem* tail = nullptr;
    bool usable = false;

    bool speaks_for_list() const { return usable && head == llhead && tail == lltail; }
    void start(linkeddataitem* first) {
        drop();
        usable = true;
        add(first, records.end());
    }
    // `record` was linked in front of the one at `before` (end: after the tail).
    void add(linkeddataitem* record, records_by_text::const_iterator before) {
        try {
            records.insert(before, key_of(record));
        } catch (const std::bad_alloc&) {  // the walk still finds every place
            drop();
            return;
        }
        head = llhead;
        tail = lltail;
    }
    void drop() {
        records.clear();
        nodes.release();
        usable = false;
    }
};

sorted_index sorted;

void walk_to_place(linkeddataitem* record) {
    llpointer = llhead;
    while (sorts_before_or_with(*llpointer, *record)) llpointer = llpointer->next;
}

// Ascending order. A new text equal to the head's goes in front of it; one equal to any later
// item goes after all items equal to it: in front of the first record with a greater text.
void insert_in_order(linkeddataitem* record) {
    const bool indexed = sorted.speaks_for_list();
    if (!indexed) sorted.drop();
    sorted_index::records_by_text::const_iterator place;
    if (sorts_before_or_with(*record, *llhead)) {
        link_in_front_of(record, llhead);
        place = sorted.records.begin();
    } else if (sorts_before_or_with(*lltail, *record)) {
        link_after_tail(record);
        place = sorted.records.end();
    } else {
        if (indexed) {
            place = sorted.records.upper_bound(key_of(record));
            llpointer = place->record;
        } else {
            walk_to_place(record);
        }
        link_in_front_of(record, llpointer);
    }
    if (indexed) sorted.add(record, place);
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
        sorted.start(record);
    } else if (sortspec == 0) {
        link_after_tail(record);
        sorted.drop();  // the list need not be in order any more
    } else {
        insert_in_order(record);
    }
    return 0;
}

void freelist() {
    sorted.drop();
    while (llhead) {
        linkeddataitem* record = llhead;
        llhead = record->next;
        release(record);
    }
}

void set_record_budget(std::optional<std::size_t> records) { record_budget = records; }

}  // namespace menus
