// The select box on the headless PC: the menu box as drawn, the bar and the arrows through
// scrolls, the keys, the two ways in and the two ways out, and help.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "menus/select_box.hpp"
#include "pc/conio.hpp"
#include "pc/video_bios.hpp"
#include "toolkit/highlight.hpp"
#include "menu_fixture.hpp"

namespace {

using namespace menus_test;
using Strings = std::vector<std::string>;

std::string numbered_items(int n) {
    std::string menu;
    for (int i = 1; i <= n; ++i) menu += "Item " + std::to_string(i) + "{c echo " + std::to_string(i) + "}\n";
    return menu;
}

class SelectBox : public MenuTest {
protected:
    // Writes m.men with its layout and sets up the console screen entry below the menu, as the
    // console does before its first menu.
    void write(std::string_view menu, int x1, int y1, int tw, int rows, std::string_view title = "Menu") {
        write_menu("m.men", menu, layout_text(0, x1, y1, tw, rows, title));
        x1_ = x1;
        y1_ = y1;
        tw_ = tw;
        rows_ = rows;
    }
    void console_screen() {
        pc::textattr(0x3B);
        pc::clrscr();
        toolkit::savescreen();
    }
    // Loads m.men, presses `ks`, then Enter; the select box returns with its save pushed.
    std::int16_t open(std::initializer_list<pc::key> ks, pc::key last = keys::enter) {
        script(ks);
        host_->script(last);
        toolkit::kbscan = 0;
        return menus::displayselectbox("m.men");
    }
    // As an action that returns: pops the select box's save, leaves the resume marker, and the
    // main loop calls the select box again, which takes `ks`, then Enter.
    std::int16_t resume(std::initializer_list<pc::key> ks, pc::key last = keys::enter) {
        toolkit::popwindow();
        toolkit::kbscan = 1;
        toolkit::kbkeypressed = 0;
        script(ks);
        host_->script(last);
        return menus::displayselectbox("m.men");
    }
    // The item window's rows, as text.
    Strings item_rows() const {
        Strings rows;
        for (int r = 0; r < rows_; ++r) {
            std::string row = cells(y1_ + 3 + r, x1_ + 3, x1_ + tw_ + 2);
            row.erase(row.find_last_not_of(' ') + 1);
            rows.push_back(row);
        }
        return rows;
    }
    Strings items_from(int first) const {
        Strings rows;
        for (int i = first; i < first + rows_; ++i) rows.push_back("Item " + std::to_string(i));
        return rows;
    }
    std::string indicators() const {
        return std::string{static_cast<char>(pc::character_at(x1_ + 1, y1_ + 3)),
                           static_cast<char>(pc::character_at(x1_ + 1, y1_ + rows_ + 2))};
    }
    std::string chosen() const { return menus::lastdisplayedtext.data(); }
    int x1_ = 0, y1_ = 0, tw_ = 0, rows_ = 0;
};

TEST_F(SelectBox, DrawsTheBoxTitleSeparatorArrowColumnAndFirstPage) {
    console_screen();
    write("Tools{m tools.men}\nNotes\nPing{[00000000] [7F00000187E9]}\n", 10, 5, 20, 5, "Main Menu");
    ASSERT_EQ(open({}), 0);
    toolkit::popwindow();  // back to the screen under the item window as the bar left it

    const std::string edge(22, '\xCD');
    EXPECT_EQ(cells(5, 10, 33), "\xC9" + edge + "\xBB");
    EXPECT_EQ(cells(6, 10, 33), "\xBA" + std::string(7, ' ') + "Main Menu" + std::string(6, ' ') + "\xBA");
    EXPECT_EQ(cells(7, 10, 33), "\xCC" + edge + "\xB9");
    const Strings items{"Tools", "Notes", "Ping", "", ""};
    for (int r = 0; r < 5; ++r) {
        std::string text = items[static_cast<std::size_t>(r)];
        text.resize(20, ' ');
        EXPECT_EQ(cells(8 + r, 10, 33), "\xBA \xB3" + text + "\xBA") << r;
    }
    EXPECT_EQ(cells(13, 10, 33), "\xC8" + edge + "\xBC");
    for (int row = 5; row <= 13; ++row) {
        for (int column = 10; column <= 33; ++column) {
            const bool frame = row == 5 || row == 7 || row == 13 || column == 10 || column == 33;
            const bool bar = row == 8 && column >= 13 && column <= 32;
            ASSERT_EQ(pc::attribute_at(column, row), frame ? 0x1E : bar ? 0x71 : 0x1F) << column << "," << row;
        }
    }
    for (int row = 6; row <= 14; ++row) EXPECT_EQ(pc::attribute_at(35, row), 0x03) << row;  // the shadow
    EXPECT_EQ(pc::attribute_at(12, 14), 0x03);
    EXPECT_EQ(pc::attribute_at(11, 14), 0x3B);
    EXPECT_EQ(pc::attribute_at(36, 10), 0x3B);
    EXPECT_EQ(indicators(), "  ");
    EXPECT_EQ(menus::up_arrow_indicator, (5 + 2) * 160 + 10 * 2);
    EXPECT_EQ(menus::down_arrow_indicator, (5 + 5 + 1) * 160 + 10 * 2);
    EXPECT_EQ(menus::linenumber, 4);
}

TEST_F(SelectBox, EnterReturnsTheItemPushesTheSaveOverTheItemWindowAndDimsTheRow) {
    console_screen();
    write("Tools{m tools.men}\nNotes\n", 10, 5, 20, 5);
    ASSERT_EQ(open({keys::down}), 0);
    EXPECT_EQ(chosen(), "Notes\n");
    EXPECT_EQ(std::string(menus::lasthiddentext.data()), "");
    EXPECT_EQ(toolkit::kbscan, 0x1C);
    EXPECT_EQ(toolkit::kbkeypressed, 1);
    ASSERT_EQ(toolkit::open_windows(), 3u);  // console screen, menu box, select box's save
    const auto& save = toolkit::windowstack[2];
    EXPECT_EQ((std::array<int, 5>{save.textwindowtype, save.x1, save.y1, save.x2, save.y2}),
              (std::array<int, 5>{1, 13, 8, 32, 12}));
    for (int column = 13; column <= 32; ++column) EXPECT_EQ(pc::attribute_at(column, 9), 0x1E);
    // The save holds the bar in the bar colour: an action's pop shows it again.
    toolkit::popwindow();
    EXPECT_EQ(pc::attribute_at(13, 9), 0x71);
    // After resuming, a second Enter pushes a save with the same corners.
    toolkit::pushwindow(1, 1, 1, 2, 2);  // stands in for the save just popped
    ASSERT_EQ(resume({}), 0);
    EXPECT_EQ(chosen(), "Notes\n");
    const auto& again = toolkit::windowstack[2];
    EXPECT_EQ((std::array<int, 4>{again.x1, again.y1, again.x2, again.y2}), (std::array<int, 4>{13, 8, 32, 12}));
}

TEST_F(SelectBox, EightItemsInFiveRowsScrollWithTheArrows) {
    console_screen();
    write(numbered_items(8), 10, 5, 20, 5);
    ASSERT_EQ(open({}), 0);
    EXPECT_EQ(item_rows(), items_from(1));
    EXPECT_EQ(indicators(), " \x1F");

    struct Step {
        const char* what;
        std::vector<pc::key> keys;
        int first_shown, bar_row, current;
        const char* arrows;
    } steps[] = {
        {"four Downs: the bar reaches row 5", {keys::down, keys::down, keys::down, keys::down}, 1, 5, 5, " \x1F"},
        {"a fifth Down scrolls one row", {keys::down}, 2, 5, 6, "\x1E\x1F"},
        {"End shows the last five", {keys::end}, 4, 5, 8, "\x1E "},
        {"Down at the end does nothing", {keys::down}, 4, 5, 8, "\x1E "},
        {"Up moves the bar", {keys::up}, 4, 4, 7, "\x1E "},  // one item below, one row below
        {"Home climbs, then scrolls down to item 1", {keys::home}, 1, 1, 1, " \x1F"},
        {"Up at the top does nothing", {keys::up}, 1, 1, 1, " \x1F"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        toolkit::popwindow();
        toolkit::kbscan = 1;
        for (const auto& k : s.keys) host_->script(k);
        host_->script(keys::enter);
        ASSERT_EQ(menus::displayselectbox("m.men"), 0);
        EXPECT_EQ(item_rows(), items_from(s.first_shown));
        EXPECT_EQ(menus::highlightrow, s.bar_row);
        EXPECT_EQ(menus::pointed_to_item, s.current);
        EXPECT_EQ(chosen(), "Item " + std::to_string(s.current));
        EXPECT_EQ(indicators(), s.arrows);
        EXPECT_EQ(pc::attribute_at(13, 7 + s.bar_row), 0x1E);  // the chosen row, dimmed
    }
}

TEST_F(SelectBox, PageKeysMoveByOneLessThanTheRows) {
    console_screen();
    write(numbered_items(12), 10, 5, 20, 5);
    struct Step { pc::key key; int first_shown, bar_row, current; } steps[] = {
        {keys::page_down, 1, 5, 5},  {keys::page_down, 5, 5, 9}, {keys::page_down, 8, 5, 12},
        {keys::page_up, 8, 1, 8},    {keys::page_up, 4, 1, 4},   {keys::page_up, 1, 1, 1},
    };
    ASSERT_EQ(open({}), 0);
    for (const auto& s : steps) {
        ASSERT_EQ(resume({s.key}), 0);
        EXPECT_EQ(item_rows(), items_from(s.first_shown)) << s.current;
        EXPECT_EQ(menus::highlightrow, s.bar_row);
        EXPECT_EQ(menus::pointed_to_item, s.current);
    }
}

TEST_F(SelectBox, AListShorterThanTheBoxStopsOnItsLastItemWithoutArrows) {
    console_screen();
    write(numbered_items(3), 10, 5, 20, 5);
    ASSERT_EQ(open({keys::down, keys::down, keys::down, keys::down, keys::down}), 0);
    EXPECT_EQ(chosen(), "Item 3");
    EXPECT_EQ(item_rows(), (Strings{"Item 1", "Item 2", "Item 3", "", ""}));
    EXPECT_EQ(indicators(), "  ");
    ASSERT_EQ(resume({keys::home, keys::end}), 0);
    EXPECT_EQ(chosen(), "Item 3");
    EXPECT_EQ(menus::highlightrow, 3);
    EXPECT_EQ(indicators(), "  ");
}

TEST_F(SelectBox, EnterOnEmptyListReturnsItWithAnEmptyHiddenText) {
    console_screen();
    write("/ nothing here\n", 10, 5, 20, 5);
    ASSERT_EQ(open({}), 0);
    EXPECT_EQ(chosen(), "Empty List");
    EXPECT_EQ(std::string(menus::lasthiddentext.data()), "");
}

// Enter on a refused item opens the message window over the menu and returns nothing; the key
// that closes it, Escape included, is not acted on, and the menu is as it was.
TEST_F(SelectBox, EnterOnARefusedItemSaysWhyAndTheMenuGoesOn) {
    console_screen();
    write("Long{x " + std::string(90, 'a') + "}\nShort{x b}\n", 10, 5, 20, 5);
    bool seen = false;
    host_->script(keys::enter);
    pc::call_at(std::chrono::seconds(1), [&] {
        seen = pc::screen_text().find("Nothing runs: the text in braces") != std::string::npos &&
               pc::screen_text().find("is longer than 79 characters.") != std::string::npos;
        host_->script(keys::escape);  // closes the message only
        host_->script(keys::down);
        host_->script(keys::enter);
    });
    toolkit::kbscan = 0;
    const std::size_t open_before = toolkit::open_windows();
    ASSERT_EQ(menus::displayselectbox("m.men"), 0);
    EXPECT_TRUE(seen);
    EXPECT_EQ(chosen(), "Short");
    EXPECT_EQ(std::string(menus::lasthiddentext.data()), "x b");
    EXPECT_EQ(toolkit::open_windows(), open_before + 2);  // the menu box and the select box's save
    EXPECT_EQ(pc::screen_text().find("Nothing runs"), std::string::npos);
}

TEST_F(SelectBox, KeypadKeysActByTheirScanCodeAndOtherKeysDoNothing) {
    console_screen();
    write(numbered_items(8), 10, 5, 20, 5);
    ASSERT_EQ(open({{0x50, '2'}, {0x50, '2'}, {0x48, '8'}, {0x1E, 'a'}, {0x2E, 'c'}, {0x51, '3'}}), 0);
    EXPECT_EQ(chosen(), "Item 6");  // down, down, up, two letters, then a page down of 4
    ASSERT_EQ(resume({{0x47, '7'}}, {0x1C, 0x0A}), 0);
    EXPECT_EQ(chosen(), "Item 1");
}

TEST_F(SelectBox, EscapeGivesNullReleasesTheListAndPopsTwoEntries) {
    pc::textattr(0x07);
    pc::clrscr();
    pc::cputs("the console screen");
    pc::window(2, 2, 40, 20);
    pc::textattr(0x5E);
    pc::gotoxy(4, 5);
    const Screen before = snapshot();
    toolkit::savescreen();
    write(numbered_items(8), 10, 5, 20, 5);
    ASSERT_EQ(open({keys::down}, keys::escape), 0);
    EXPECT_EQ(chosen(), "NULL");
    EXPECT_EQ(std::string(menus::lasthiddentext.data()), "NULL");
    EXPECT_EQ(toolkit::kbscan, 1);
    EXPECT_EQ(toolkit::kbkeypressed, 0);
    EXPECT_EQ(toolkit::open_windows(), 0u);
    EXPECT_EQ(menus::llhead, nullptr);  // the state of the console screen entry: no list
    EXPECT_EQ(snapshot(), before);
    pc::text_info ti;
    pc::gettextinfo(ti);
    EXPECT_EQ((std::array<int, 3>{ti.winleft, ti.wintop, ti.attribute}), (std::array<int, 3>{2, 2, 0x5E}));
}

TEST_F(SelectBox, EscapeFromASubMenuResumesTheParentOnTheItemThatOpenedIt) {
    console_screen();
    write(numbered_items(8), 10, 5, 20, 5);
    write_menu("sub.men", "Child 1\nChild 2\n", layout_text(0, 30, 8, 15, 3, "Sub"));
    ASSERT_EQ(open({keys::down, keys::down, keys::down, keys::down, keys::down, keys::down}), 0);
    const menus::linkeddataitem* parent_head = menus::llhead;
    const Strings parent_rows = item_rows();
    toolkit::popwindow();
    const Screen parent_screen = snapshot();  // the parent with its bar, before the choice
    toolkit::pushwindow(1, 13, 8, 32, 12);

    // The sub-menu action leaves kbscan at 0x1C: the next call loads the sub-menu.
    host_->script(keys::down);
    host_->script(keys::escape);
    ASSERT_EQ(menus::displayselectbox("sub.men"), 0);
    EXPECT_EQ(chosen(), "NULL");
    EXPECT_EQ(menus::llhead, parent_head);
    EXPECT_EQ(menus::pointed_to_item, 7);
    EXPECT_EQ(menus::highlightrow, 5);
    EXPECT_EQ(menus::counteditems, 8);
    EXPECT_EQ(toolkit::open_windows(), 2u);
    EXPECT_EQ(snapshot(), parent_screen);

    // The main loop calls again with the resume marker still in kbscan.
    host_->script(keys::enter);
    ASSERT_EQ(menus::displayselectbox("m.men"), 0);
    EXPECT_EQ(chosen(), "Item 7");
    EXPECT_EQ(item_rows(), parent_rows);
    EXPECT_EQ(indicators(), "\x1E\x1F");
}

TEST_F(SelectBox, TitleIsCentredAndAWideOneIsClippedToTheBox) {
    struct Case { std::string title; int tw; std::string row; } cases[] = {
        // (24 / 2) - (10 / 2) + 2 = 9: nine characters and the line end, from the box's column 9.
        {"Main Menu", 20, "\xBA" + std::string(7, ' ') + "Main Menu" + std::string(6, ' ') + "\xBA"},
        {"A title that is far too wide", 10, "\xBA" "A title that\xBA"},
        {"Exactly twelve", 10, "\xBA" "Exactly twel\xBA"},
        {"", 10, "\xBA" + std::string(12, ' ') + "\xBA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fresh_pc();
        console_screen();
        write("A\n", 10, 5, c.tw, 3, c.title);
        ASSERT_EQ(open({}), 0);
        EXPECT_EQ(cells(6, 10, 10 + c.tw + 3), c.row);
        EXPECT_EQ(cells(7, 10, 10 + c.tw + 3), "\xCC" + std::string(static_cast<std::size_t>(c.tw) + 2, '\xCD') + "\xB9");
        EXPECT_EQ(pc::character_at(10 + c.tw + 4, 6), ' ');
    }
}

TEST_F(SelectBox, UpIndicatorOfABoxAtTheCornerIsAtOffset482) {
    console_screen();
    write(numbered_items(4), 1, 1, 10, 2);
    ASSERT_EQ(open({keys::down, keys::down}), 0);
    EXPECT_EQ(menus::up_arrow_indicator, 482);
    EXPECT_EQ(pc::peek(pc::colour_text_segment, 482), 0x1E);
    EXPECT_EQ(pc::character_at(2, 4), 0x1E);
}

TEST_F(SelectBox, ItemRowsNeverLeaveTheirRowNorMoveTheScreen) {
    console_screen();
    pc::gotoxy(1, 1);
    pc::cputs("top row stays");
    // A box on rows 20 to 25, items with line ends on row 24, and control characters.
    write("One\n\b\b\b\b\b\bX\nThr\aee\n", 8, 20, 10, 2);
    const std::string top = pc::screen_row(1);
    ASSERT_EQ(open({keys::end}), 0);
    EXPECT_EQ(pc::screen_row(1), top);
    EXPECT_EQ(cells(23, 8, 21), "\xBA\x1E\xB3\b\b\b\b\b\bX   \xBA");
    EXPECT_EQ(cells(24, 8, 21), "\xBA \xB3Thr\aee    \xBA");
    EXPECT_EQ(cells(25, 8, 21), "\xC8" + std::string(12, '\xCD') + "\xBC");
}

TEST_F(SelectBox, AStepChangesOnlyTheBytesItNames) {
    console_screen();
    write(numbered_items(8), 10, 5, 20, 5);
    ASSERT_EQ(open({}), 0);
    toolkit::popwindow();  // the item window and its bar as the key loop left them

    struct Step { void (*act)(); const char* what; } steps[] = {
        {menus::do_down_arrow_action, "bar down"}, {menus::do_up_arrow_action, "bar up"}};
    for (const auto& s : steps) {
        const Screen before = snapshot();
        s.act();
        const Screen after = snapshot();
        int changed = 0;
        for (int i = 0; i < 4000; ++i) {
            if (before[i] == after[i]) continue;
            ++changed;
            const int row = i / 160 + 1, column = (i % 160) / 2 + 1;
            EXPECT_EQ(i % 2, 1) << s.what << ": character byte changed at " << column << "," << row;
            EXPECT_TRUE(row == 8 || row == 9) << s.what;
            EXPECT_TRUE(column >= 13 && column <= 32) << s.what;
        }
        EXPECT_EQ(changed, 40) << s.what;
    }
    // A scroll stays inside the item window and the up indicator's cell.
    for (int i = 0; i < 4; ++i) menus::do_down_arrow_action();
    const Screen before = snapshot();
    menus::do_down_arrow_action();
    const Screen after = snapshot();
    for (int i = 0; i < 4000; ++i) {
        if (before[i] == after[i]) continue;
        const int row = i / 160 + 1, column = (i % 160) / 2 + 1;
        const bool item_window = row >= 8 && row <= 12 && column >= 13 && column <= 32;
        const bool up_indicator = i == menus::up_arrow_indicator;
        EXPECT_TRUE(item_window || up_indicator) << column << "," << row;
    }
}

TEST_F(SelectBox, F1RunsTheHelpViewerOnAClearedScreenAndPutsTheMenuBack) {
    const std::string recorder = (directory_ / "interpreter.sh").string();
    const std::string record = (directory_ / "called.txt").string();
    write_file(recorder, "#!/bin/sh\nprintf '%s' \"$2\" > " + record + "\n");
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    ::setenv("COMSPEC", recorder.c_str(), 1);

    console_screen();
    write(numbered_items(3), 10, 5, 20, 5);
    ASSERT_EQ(open({keys::down, keys::f1}), 0);  // help is not an exit from the key loop...
    ::unsetenv("COMSPEC");
    std::ifstream in(record);
    std::stringstream called;
    called << in.rdbuf();
    EXPECT_EQ(called.str(), "readme kestro.txt");
    EXPECT_EQ(chosen(), "Item 2");                // ...the Enter after it is what ended it
    EXPECT_TRUE(pc::cursor_hidden());
    EXPECT_EQ(host_->suspends, 1);
    EXPECT_EQ(item_rows()[1], "Item 2");
}

}  // namespace
