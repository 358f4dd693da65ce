// Records of the item list: allocation, the two ways of linking one in, a whole menu sorted at
// once, and release.
#include "menus/item_list.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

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

void walk_to_place(linkeddataitem* record) {
    llpointer = llhead;
    while (sorts_before_or_with(*llpointer, *record)) llpointer = llpointer->next;
}

// Ascending order. A new text equal to the head's goes in front of it; one equal to any later
// item goes after all items equal to it: in front of the first record with a greater text.
void insert_in_order(linkeddataitem* record) {
    if (sorts_before_or_with(*record, *llhead)) {
        link_in_front_of(record, llhead);
    } else if (sorts_before_or_with(*lltail, *record)) {
        link_after_tail(record);
    } else {
        walk_to_place(record);
        link_in_front_of(record, llpointer);
    }
}

linkeddataitem* new_record(std::string_view d, std::string_view h, refusal refused) {
    llfinger = allocate_record();
    if (!llfinger) out_of_heap_space();
    linkeddataitem* record = llfinger;
    record->next = record->previous = nullptr;
    copy_text(record->displayedtext, d);
    copy_text(record->hiddentext, refused == refusal::none ? h : std::string_view{});
    record->refused = refused;
    return record;
}

// A record as the sort sees it: the text's first 16 bytes as two big-endian numbers (zeros after
// a shorter text) decide most comparisons without reading the record, and its place in the list
// decides between equal texts.
struct sort_entry {
    std::uint64_t head = 0;
    std::uint64_t next_head = 0;
    std::uint32_t place = 0;
    bool runs_on = false;  // the text goes on past its first 16 bytes
    linkeddataitem* record = nullptr;
};

std::uint64_t big_endian(const unsigned char* bytes) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < 8; ++i) n = n << 8 | bytes[i];
    return n;
}

sort_entry entry_of(linkeddataitem* record, std::uint32_t place) {
    std::array<unsigned char, 16> first{};
    std::memcpy(first.data(), record->displayedtext.data(), first.size());
    auto* end = static_cast<unsigned char*>(std::memchr(first.data(), 0, first.size()));
    if (end) std::fill(end, first.end(), 0);
    return {big_endian(first.data()), big_endian(first.data() + 8), place, end == nullptr, record};
}

// Past equal first 16 bytes: the rest of the texts, then the places.
bool rest_sorts_before(const sort_entry& a, const sort_entry& b) {
    if (a.runs_on) {  // and so does b's, with the same first 16 bytes
        const int rest = std::strcmp(a.record->displayedtext.data() + 16, b.record->displayedtext.data() + 16);
        if (rest != 0) return rest < 0;
    }
    return a.place < b.place;
}

inline bool sorts_before(const sort_entry& a, const sort_entry& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next_head != b.next_head) return a.next_head < b.next_head;
    return rest_sorts_before(a, b);
}

// Merges two runs linked by `next` (each ending in none), taking from `a` while its text sorts
// before or with `b`'s, so that equal texts keep their order. Returns the merged run's first.
linkeddataitem* merge(linkeddataitem* a, linkeddataitem* b) {
    linkeddataitem* merged = nullptr;
    linkeddataitem** end = &merged;
    while (a && b) {
        linkeddataitem*& taken = sorts_before_or_with(*a, *b) ? a : b;
        *end = taken;
        end = &taken->next;
        taken = taken->next;
    }
    *end = a ? a : b;
    return merged;
}

// The same order with no memory at all, for when the heap has none to give: a merge sort of the
// list itself, each item merging into runs of 1, 2, 4... items as a binary counter carries.
void sort_list_in_place() {
    std::array<linkeddataitem*, 64> runs{};  // runs[i]: none or a sorted run of 2^i items
    linkeddataitem* rest = llhead;
    while (rest) {
        linkeddataitem* run = rest;
        rest = rest->next;
        run->next = nullptr;
        std::size_t i = 0;
        for (; runs[i]; ++i) {
            run = merge(runs[i], run);  // the older run first: it came earlier in the list
            runs[i] = nullptr;
        }
        runs[i] = run;
    }
    linkeddataitem* sorted = nullptr;
    for (linkeddataitem* run : runs)
        if (run) sorted = sorted ? merge(run, sorted) : run;
    linkeddataitem* previous = nullptr;
    for (linkeddataitem* r = llhead = sorted; r; r = r->next) {
        r->previous = previous;
        previous = r;
    }
    lltail = previous;
}

// Sorts the list from `llhead` by displayed text, equal texts in the order they stand, through
// a table of the records' leading bytes; without the memory for one, in the list itself.
void sort_stably(std::size_t count) {
    std::vector<sort_entry> entries;
    try {
        if (record_budget && *record_budget == 0) throw std::bad_alloc();  // the heap is spent
        entries.reserve(count);
        for (linkeddataitem* r = llhead; r; r = r->next)
            entries.push_back(entry_of(r, static_cast<std::uint32_t>(entries.size())));
    } catch (const std::bad_alloc&) {
        sort_list_in_place();
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const sort_entry& a, const sort_entry& b) { return sorts_before(a, b); });
    linkeddataitem* previous = nullptr;
    for (const sort_entry& e : entries) {
        e.record->previous = previous;
        e.record->next = nullptr;
        if (previous) previous->next = e.record;
        previous = e.record;
    }
    llhead = entries.front().record;
    lltail = previous;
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
    linkeddataitem* record = new_record(d, h, refused);
    if (!llhead)
        llhead = lltail = record;
    else if (sortspec == 0)
        link_after_tail(record);
    else
        insert_in_order(record);
    return 0;
}

ascending_items::ascending_items() : placing_all_at_once_(llhead == nullptr) {}

ascending_items::~ascending_items() { settle(); }

// In front of the list when not greater than every text so far (the head is then the least),
// else after the tail: the order that equal texts end in once the list is sorted stably.
void ascending_items::add(std::string_view d, std::string_view h, refusal refused) {
    if (!placing_all_at_once_) {
        addtolink(d, h, 1, refused);
        return;
    }
    linkeddataitem* record = new_record(d, h, refused);
    if (!llhead)
        llhead = lltail = record;
    else if (sorts_before_or_with(*record, *llhead))
        link_in_front_of(record, llhead);
    else
        link_after_tail(record);
    ++count_;
}

void ascending_items::settle() {
    if (count_ > 1) sort_stably(count_);
    count_ = 0;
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
