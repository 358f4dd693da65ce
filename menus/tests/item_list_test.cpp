// The item list: file order, ascending order with equal texts, release, and running out of
// memory.
#include <gtest/gtest.h>

#include <cstdio>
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
