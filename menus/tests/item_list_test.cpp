// The item list: file order, ascending order with equal texts, release, and running out of
// memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "menus/item_list.hpp"
#include "pc/conio.hpp"
#include "pc/headless.hpp"
#include "pc/host.hpp"
#include "toolkit/menu_state.hpp"
#include "menu_fixture.hpp"

namespace {

using menus_test::list_hidden_texts;
using menus_test::list_texts;
using Strings = std::vector<std::string>;

class ItemList : public ::testing::Test {
protected:
    void SetUp() override {
        toolkit::reset_menu_state();
        menus::set_record_budget(std::nullopt);
    }
    void TearDown() override {
        menus::freelist();
        menus::set_record_budget(std::nullopt);
    }
    // Adds (displayed, hidden) pairs under `sortspec`.
    static void add(const std::vector<std::pair<std::string, std::string>>& entries, std::int16_t sortspec) {
        for (const auto& [d, h] : entries) EXPECT_EQ(menus::addtolink(d, h, sortspec), 0);
    }
};

TEST_F(ItemList, FileOrderAppendsAndLlfingerIsTheLastRecordMade) {
    add({{"Zebra", "1"}, {"apple", "2"}, {"Mango", "3"}}, 0);
    EXPECT_EQ(list_texts(), (Strings{"Zebra", "apple", "Mango"}));
    EXPECT_EQ(menus::llfinger, menus::lltail);
    EXPECT_EQ(menus::llhead->previous, nullptr);
}

TEST_F(ItemList, AscendingOrderPlacesEqualTextsTwoWays) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> read;
        Strings texts, hidden;
    } cases[] = {
        // Equal to the head: in front of it.
        {{{"Beta", "b"}, {"Alpha", "a1"}, {"Gamma", "g"}, {"Alpha", "a2"}},
         {"Alpha", "Alpha", "Beta", "Gamma"}, {"a2", "a1", "b", "g"}},
        // Equal to a later item: after all that are equal to it.
        {{{"Alpha", "a"}, {"Beta", "b1"}, {"Gamma", "g"}, {"Beta", "b2"}},
         {"Alpha", "Beta", "Beta", "Gamma"}, {"a", "b1", "b2", "g"}},
        {{{"Alpha", "a"}, {"Beta", "b1"}, {"Beta", "b2"}, {"Gamma", "g"}, {"Beta", "b3"}},
         {"Alpha", "Beta", "Beta", "Beta", "Gamma"}, {"a", "b1", "b2", "b3", "g"}},
        // Equal to the tail: after it.
        {{{"Alpha", "a"}, {"Gamma", "g1"}, {"Gamma", "g2"}}, {"Alpha", "Gamma", "Gamma"}, {"a", "g1", "g2"}},
        // Upper case before lower case, a text before the longer texts it starts, codes above 127 last.
        {{{"apple", "1"}, {"Zebra", "2"}}, {"Zebra", "apple"}, {"2", "1"}},
        {{{"Alphabet", "1"}, {"Alpha", "2"}, {"Al", "3"}, {"\x82t\xE9", "4"}, {"zz", "5"}},
         {"Al", "Alpha", "Alphabet", "zz", "\x82t\xE9"}, {"3", "2", "1", "5", "4"}},
        {{{"", "1"}, {"b", "2"}, {"", "3"}}, {"", "", "b"}, {"3", "1", "2"}},
    };
    for (const auto& c : cases) {
        add(c.read, 1);
        EXPECT_EQ(list_texts(), c.texts);
        EXPECT_EQ(list_hidden_texts(), c.hidden);
        menus::freelist();
    }
}

// The place of each sorted insertion by the rule itself, one walk from the head per item: in
// front of the head when not greater than it, after the tail when not less than it, else in
// front of the first item that is greater. Returns the hidden texts in list order.
Strings placed_by_walking(const std::vector<std::pair<std::string, std::string>>& read) {
    auto before_or_with = [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                   return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
               }) || a == b;
    };
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& item : read) {
        std::size_t at = 0;
        if (list.empty() || before_or_with(item.first, list.front().first)) {
            at = 0;
        } else if (before_or_with(list.back().first, item.first)) {
            at = list.size();
        } else {
            while (before_or_with(list[at].first, item.first)) ++at;
        }
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), item);
    }
    Strings hidden;
    for (const auto& item : list) hidden.push_back(item.second);
    return hidden;
}

// Many equal texts, each item told apart by its hidden text (its place in the file).
TEST_F(ItemList, AscendingOrderOfEqualTextsFollowsTheWalkOverLongLists) {
    auto numbered = [](const Strings& texts) {
        std::vector<std::pair<std::string, std::string>> read;
        for (const auto& t : texts) read.emplace_back(t, std::to_string(read.size()));
        return read;
    };
    std::vector<Strings> cases = {
        {"B", "B", "A", "B", "A", "C", "A", "C", "B", "A"},
        {"C", "C", "C", "B", "B", "B", "A", "A", "A"},          // each new text the least so far
        {"A", "A", "A", "B", "B", "B", "C", "C", "C"},          // each new text the greatest so far
        {"M", "M", "M", "M", "M"},                              // all equal: each goes first
        {"Ab", "A", "Ab", "", "A", "", "Ab", "a", "A"},         // texts that start others, the empty text
        {"\x82", "z", "\x82", "Z", "z", "\xFF", "Z", "\x82"},  // codes above 127 after the letters
        // Texts alike in their first 16 characters or more, and shorter ones they start.
        {"Workstation room 2 b", "Workstation room 2", "Workstation room 2 a", "Workstation room 2 b",
         "Workstation room", "Workstation room 2 a", "Workstation room 2", "Workstation room 10"},
    };
    std::mt19937 random(23);
    for (const int distinct : {2, 3, 8, 40}) {
        Strings texts;
        for (int i = 0; i < 600; ++i) texts.push_back("Host " + std::to_string(random() % distinct));
        cases.push_back(texts);
    }
    for (const Strings& texts : cases) {
        const auto read = numbered(texts);
        const Strings walked = placed_by_walking(read);
        add(read, 1);
        EXPECT_EQ(list_hidden_texts(), walked) << texts.size() << " items one by one from " << texts.front();
        menus::freelist();
        // All at once, and again with the heap spent on the records themselves, when the list
        // is sorted where it stands.
        for (const bool heap_spent : {false, true}) {
            if (heap_spent) menus::set_record_budget(read.size());
            {
                menus::ascending_items all_at_once;
                for (const auto& [d, h] : read) all_at_once.add(d, h);
            }
            EXPECT_EQ(list_hidden_texts(), walked)
                << texts.size() << " items all at once from " << texts.front() << (heap_spent ? ", heap spent" : "");
            EXPECT_EQ(list_texts().size(), read.size());  // and every previous link and the tail
            menus::freelist();
            menus::set_record_budget(std::nullopt);
        }
    }
}

// Items placed all at once after a list that already holds some go in one by one, as a sorted
// insertion into that list would place them.
TEST_F(ItemList, ItemsPlacedAllAtOnceAfterExistingOnesGoInOneByOne) {
    add({{"C", "c"}, {"H", "h"}, {"G", "g"}}, 0);
    {
        menus::ascending_items later;
        later.add("E", "e");
        EXPECT_EQ(list_texts(), (Strings{"C", "E", "H", "G"}));
    }
    EXPECT_EQ(list_texts(), (Strings{"C", "E", "H", "G"}));
}

// Items appended in file order first leave a list that need not be in order; a sorted item
// after them still goes in front of the first greater one met from the head.
TEST_F(ItemList, ASortedItemAfterAppendedOnesGoesWhereTheWalkFindsItsPlace) {
    add({{"C", "c"}, {"H", "h"}, {"G", "g"}, {"Z", "z"}}, 0);
    add({{"E", "e"}}, 1);  // in front of H, the first greater one, not of G, the least greater one
    EXPECT_EQ(list_texts(), (Strings{"C", "E", "H", "G", "Z"}));
    add({{"C", "c2"}}, 1);
    EXPECT_EQ(list_texts(), (Strings{"C", "C", "E", "H", "G", "Z"}));
    EXPECT_EQ(list_hidden_texts(), (Strings{"c2", "c", "e", "h", "g", "z"}));
}

TEST_F(ItemList, TextsAreCutToWhatARecordHolds) {
    menus::addtolink(std::string(100, 'd'), std::string(200, 'h'), 0);
    EXPECT_EQ(std::string(menus::llhead->displayedtext.data()), std::string(79, 'd'));
    EXPECT_EQ(std::string(menus::llhead->hiddentext.data()), std::string(79, 'h'));
}

TEST_F(ItemList, FreelistReleasesEveryRecord) {
    for (int i = 0; i < 1000; ++i) menus::addtolink(std::to_string(i * 7919 % 1000), "", static_cast<std::int16_t>(i % 2));
    EXPECT_EQ(list_texts().size(), 1000u);
    menus::freelist();
    EXPECT_EQ(menus::llhead, nullptr);
    menus::freelist();  // an empty list: nothing to do
    EXPECT_EQ(menus::llhead, nullptr);
}

// A host that shows, as the program ends, what the screen says and whether it is kept.
class screen_reporting_host : public pc::headless_host {
public:
    void shutdown(bool keep_screen) override {
        std::fprintf(stderr, "[%s] keep=%d\n", pc::screen_row(3).c_str(), keep_screen ? 1 : 0);
    }
};

TEST_F(ItemList, OutOfMemoryEndsTheProgramWithItsMessageAndExitCodeTwo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static screen_reporting_host host;
            pc::reset_headless();
            pc::install_host(host);
            pc::window(1, 1, 80, 25);
            pc::gotoxy(1, 3);
            menus::set_record_budget(2);
            menus::addtolink("one", "", 0);
            menus::addtolink("two", "", 1);
            menus::addtolink("three", "", 1);
        },
        ::testing::ExitedWithCode(2), "\\[Out of heap space in function addtolink *\\] keep=1");
}

}  // namespace
