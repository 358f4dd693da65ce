// Loading a menu from its two files: item lines, comments, long and odd lines, bad input of
// every kind, the error window for a file that cannot be opened, and names matched without
// regard to case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "menus/item_line.hpp"
#include "menus/menu_loader.hpp"
#include "pc/conio.hpp"
#include "pc/host.hpp"
#include "toolkit/keyboard.hpp"
#include "menu_fixture.hpp"

namespace {

using menus_test::cells;
using menus_test::layout_text;
using menus_test::list_hidden_texts;
using menus_test::list_texts;
using menus_test::MenuTest;
using menus_test::Screen;
using menus_test::snapshot;
using Strings = std::vector<std::string>;
using namespace std::string_literals;

class MenuLoader : public MenuTest {
protected:
    // Writes m.men and m.DEF (text width `tw`, `order`) and loads them.
    std::int16_t load(std::string_view menu, int tw = 20, int order = 0) {
        write_menu("m.men", menu, layout_text(order, 10, 5, tw, 5, "Title"));
        return menus::load_menu("m.men", layout_);
    }
    menus::menu_layout layout_;
};

TEST_F(MenuLoader, NoItemLineGivesTheSingleItemEmptyList) {
    struct Case { std::string menu; int tw; std::string shown; } cases[] = {
        {"", 20, "Empty List"},
        {"\n\n\n", 20, "Empty List"},
        {"/ comment\n*}\n\nA line with *} in it\n/x*}y\n", 20, "Empty List"},
        {"", 5, "Empty"},
        {"\r\n\r\n\x1A" "After the end\n", 20, "Empty List"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(load(c.menu, c.tw), 0);
        EXPECT_EQ(list_texts(), Strings{c.shown});
        EXPECT_EQ(list_hidden_texts(), Strings{""});
        EXPECT_EQ(menus::counteditems, 1);
        menus::freelist();
    }
}

TEST_F(MenuLoader, EachLineGivesOneItemAtMost) {
    const std::string long_tail(99'990, 'y');
    struct Case {
        const char* what;
        std::string menu;
        Strings displayed, hidden;
    } cases[] = {
        {"last line without a line end", "A{a}\nB{b}", {"A", "B"}, {"a", "b"}},
        {"last line with a line end", "A{a}\nB{b}\n", {"A", "B"}, {"a", "b"}},
        {"CR LF line ends", "A{a}\r\nB\r\n", {"A", "B\n"}, {"a", ""}},
        {"stray carriage returns", "A\r{\ra}\r\r\n", {"A"}, {"a"}},
        {"Ctrl-Z in the middle", "A{a}\nB{b\x1A}C\nD\n", {"A", "B"}, {"a", "b"}},
        {"NUL bytes end a line's text", "Tools\0{x}\n\0Hidden\nNext\n"s, {"Tools", "Next\n"}, {"", ""}},
        {"NUL inside a command (listed, refused)", "Run{c ls\0}\nNext\n"s, {"Run", "Next\n"}, {"", ""}},
        {"open brace without close", "Tools{m tools.men\n", {"Tools"}, {"m tools.men\n"}},
        {"140 characters", std::string(139, 'x') + "\n", {std::string(20, 'x')}, {""}},
        {"100,000 characters", "Long" + std::string(99'995, 'x') + "\nAfter\n", {"Long" + std::string(16, 'x'), "After\n"}, {"", ""}},
        {"long line whose command lies past 131 (listed, refused)", std::string(125, 'x') + "{m tools.men}\nB\n",
         {std::string(20, 'x'), "B\n"}, {"", ""}},
        {"long line whose command ends before 131", "Tools{m tools.men}" + long_tail + "\n", {"Tools"}, {"m tools.men"}},
        {"hidden text of 79", "R{c " + std::string(77, 'c') + "}\n", {"R"}, {"c " + std::string(77, 'c')}},
        {"hidden text of 80 is refused (listed)", "R{c " + std::string(78, 'c') + "}\nS\n", {"R", "S\n"}, {"", ""}},
        {"comments and blanks skipped", "/c\nA\n\n*} x\nB*}\nC", {"A\n", "C"}, {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(load(c.menu), 0);
        EXPECT_EQ(list_texts(), c.displayed);
        EXPECT_EQ(list_hidden_texts(), c.hidden);
        EXPECT_EQ(menus::counteditems, static_cast<std::int16_t>(c.displayed.size()));
        menus::freelist();
    }
}

TEST_F(MenuLoader, AscendingOrderFromTheLayout) {
    ASSERT_EQ(load("Beta{1}\nAlpha{2}\nGamma{3}\nAlpha{4}\n", 5, 1), 0);
    EXPECT_EQ(list_hidden_texts(), (Strings{"4", "2", "1", "3"}));
    menus::freelist();
    ASSERT_EQ(load("Beta{1}\nAlpha{2}\n", 5, 2), 0);  // above 1 still means ascending
    EXPECT_EQ(list_hidden_texts(), (Strings{"2", "1"}));
    menus::freelist();
    ASSERT_EQ(load("Beta{1}\nAlpha{2}\n", 5, -1), 0);  // below 0: file order
    EXPECT_EQ(list_hidden_texts(), (Strings{"1", "2"}));
}

// An item whose hidden text cannot be kept whole is listed with its displayed text, an empty
// hidden text and the reason; its neighbours are not touched.
TEST_F(MenuLoader, RefusedItemsAreListedWithTheirReason) {
    using menus::refusal;
    struct Case {
        const char* what;
        std::string line;
        std::string displayed;
        refusal why;
    } cases[] = {
        {"79 characters fit", "Run{c " + std::string(77, 'x') + "}\n", "Run", refusal::none},
        {"80 characters", "Run{c " + std::string(78, 'x') + "}\n", "Run", refusal::hidden_text_too_long},
        {"80 without a closing brace", "Run{c " + std::string(78, 'x') + "\n", "Run", refusal::hidden_text_too_long},
        {"open brace in a line cut at 131", "Run{c " + std::string(200, 'x') + "}\n", "Run", refusal::hidden_text_too_long},
        {"short text, line cut before its brace closes", std::string(120, 'a') + "{m b.men" + std::string(20, ' ') + "}\n",
         std::string(20, 'a'), refusal::hidden_text_runs_on},
        {"brace on the 132nd character", std::string(131, 'a') + "{m b.men}\n", std::string(20, 'a'),
         refusal::brace_past_line_end},
        {"brace on the 131st character", std::string(130, 'a') + "{m b.men}\n", std::string(20, 'a'),
         refusal::hidden_text_runs_on},
        {"brace far past the end", std::string(5000, 'a') + "{m b.men}\n", std::string(20, 'a'),
         refusal::brace_past_line_end},
        {"closing brace alone past the end", "Tools{m t.men}" + std::string(200, ' ') + "{x}\n", "Tools", refusal::none},
        {"NUL before the brace", "Run\0{c ls}\n"s, "Run", refusal::brace_past_line_end},
        {"long line without any brace", std::string(300, 'a') + "\n", std::string(20, 'a'), refusal::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(load("Before{x a}\n" + c.line + "After{x b}\n"), 0);
        ASSERT_EQ(menus::counteditems, 3);
        const menus::linkeddataitem& item = *menus::llhead->next;
        EXPECT_EQ(menus::text_of(item.displayedtext), c.displayed);
        EXPECT_EQ(item.refused, c.why);
        if (c.why != refusal::none) {
            EXPECT_EQ(menus::text_of(item.hiddentext), "");
        }
        EXPECT_EQ(menus::llhead->refused, refusal::none);
        EXPECT_EQ(menus::lltail->refused, refusal::none);
        EXPECT_EQ(list_hidden_texts().back(), "x b");
        menus::freelist();
    }
}

// Item lines past the 32,767th are reported, comments and blank lines past it are not.
TEST_F(MenuLoader, ItemLinesPastTheLargestCountAreReported) {
    std::string full;
    for (int i = 0; i < menus::most_items; ++i) full += "I{x}\n";
    struct Case {
        const char* what;
        std::string tail;
        bool left_out;
    } cases[] = {
        {"exactly the largest count", "", false},
        {"then comments and blank lines", "/ a comment\n\n*} another\n", false},
        {"one item more", "J{x}\n", true},
        {"one more without a line end", "J{x}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_menu("m.men", full + c.tail, layout_text(0, 5, 5, 20, 5, "T"));
        bool left_out = !c.left_out;
        ASSERT_EQ(menus::load_menu("m.men", layout_, left_out), 0);
        EXPECT_EQ(left_out, c.left_out);
        EXPECT_EQ(menus::counteditems, menus::most_items);
        menus::freelist();
    }
}

// The one text encoding rule: a menu file that is all valid UTF-8 with a multi-byte character
// shows its displayed texts as their code page 437 characters (the width counting characters);
// every other file is code page 437 byte for byte, as before. Hidden texts stay as written.
TEST_F(MenuLoader, DisplayedTextsFollowTheFilesCharacterSet) {
    struct Case {
        const char* what;
        const char* charset;
        std::string menu;
        int tw;
        Strings displayed, hidden;
    } cases[] = {
        {"UTF-8", nullptr, "Caf\xC3\xA9 cr\xC3\xA8me{x echo Caf\xC3\xA9}\n", 20, {"Caf\x82 cr\x8Ame"}, {"x echo Caf\xC3\xA9"}},
        {"UTF-8 width counts characters", nullptr, "\xC3\x89\xC3\x89\xC3\x89\xC3\x89{x}\n", 3, {"\x90\x90\x90"}, {"x"}},
        {"UTF-8 near glyphs", nullptr, "\xE2\x96\xBD Down \xE2\x82\xAC{x}\n\xE4\xB8\xAD{x}\n", 20, {"\x1F Down E", "?"}, {"x", "x"}},
        {"UTF-8 without braces keeps its line end", nullptr, "Men\xC3\xBC\n", 20, {"Men\x81\n"}, {""}},
        {"byte-order mark is no character", nullptr, "\xEF\xBB\xBF/ comment\nCaf\xC3\xA9\n", 20, {"Caf\x82\n"}, {""}},
        {"code page 437 box and accents", nullptr, "\xC9\xCD\xBB Caf\x82{x}\n", 20, {"\xC9\xCD\xBB Caf\x82"}, {"x"}},
        {"mixed: code page 437", nullptr, "\xC9\xCD\xBB{x}\nCaf\xC3\xA9{x}\n", 20, {"\xC9\xCD\xBB", "Caf\xC3\xA9"}, {"x", "x"}},
        {"invalid sequence: code page 437", nullptr, "Caf\xC3\xA9{x}\n\xC0\xAF{x}\n", 20, {"Caf\xC3\xA9", "\xC0\xAF"}, {"x", "x"}},
        {"overlong form: code page 437", nullptr, "\xE0\x80\xAF \xC3\xA9{x}\n", 20, {"\xE0\x80\xAF \xC3\xA9"}, {"x"}},
        {"UTF-8 after a Ctrl-Z does not count", nullptr, "Caf\x82{x}\n\x1A\xC3\xA9", 20, {"Caf\x82"}, {"x"}},
        {"carriage returns alone end no line", nullptr, "Caf\xC3\xA9\rNext\r", 20, {"Caf\x82Next"}, {""}},
        {"forced code page 437", "cp437", "Caf\xC3\xA9{x}\n", 20, {"Caf\xC3\xA9"}, {"x"}},
        {"forced UTF-8", "utf-8", "Caf\x82{x}\n", 20, {"Caf?"}, {"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.charset) ::setenv("KESTRO_CHARSET", c.charset, 1); else ::unsetenv("KESTRO_CHARSET");
        ASSERT_EQ(load(c.menu, c.tw), 0);
        EXPECT_EQ(list_texts(), c.displayed);
        EXPECT_EQ(list_hidden_texts(), c.hidden);
        menus::freelist();
    }
    ::unsetenv("KESTRO_CHARSET");
}

TEST_F(MenuLoader, LayoutTitleFollowsTheLayoutFilesCharacterSet) {
    struct Case {
        std::string title, shown;
    } cases[] = {
        {"Men\xC3\xBC \xE2\x96\xB3", "Men\x81 \x1E\n"},  // UTF-8
        {"Men\x81 \xCD\xCD", "Men\x81 \xCD\xCD\n"},      // code page 437
        {"Plain", "Plain\n"},
    };
    for (const auto& c : cases) {
        write_menu("m.men", "A\n", layout_text(0, 5, 5, 20, 5, c.title));
        ASSERT_EQ(menus::load_menu("m.men", layout_), 0);
        EXPECT_EQ(menus::text_of(layout_.title), c.shown) << c.title;
        menus::freelist();
    }
}

TEST_F(MenuLoader, LayoutValuesAndRowsAreSet) {
    write_menu("m.men", "A\n", layout_text(1, 72, 18, 10, 5, "Main"));
    ASSERT_EQ(menus::load_menu("m.men", layout_), 0);
    EXPECT_EQ((std::array<int, 5>{layout_.order, layout_.x1, layout_.y1, layout_.textwidth, layout_.items}),
              (std::array<int, 5>{1, 70, 18, 1, 2}));
    EXPECT_EQ(menus::items, 2);
    EXPECT_EQ(menus::text_of(layout_.title), "Main\n");
}

// Garbage of every byte value, in both orders: it loads, and every record is well formed.
TEST_F(MenuLoader, BinaryGarbageLoadsIntoWellFormedRecords) {
    std::mt19937 random(20240601);
    for (int order : {0, 1}) {
        std::string garbage(256 * 1024, '\0');
        for (char& c : garbage) c = static_cast<char>(random());
        ASSERT_EQ(load(garbage, 74, order), 0);
        int n = 0;
        for (const menus::linkeddataitem* p = menus::llhead; p; p = p->next, ++n) {
            ASSERT_LE(menus::text_of(p->displayedtext).size(), 74u);
            ASSERT_LE(menus::text_of(p->hiddentext).size(), 79u);
            ASSERT_EQ(menus::text_of(p->displayedtext).find('\r'), std::string_view::npos);
            if (order == 1 && p->next) {
                ASSERT_TRUE(menus::sorts_before_or_with(*p, *p->next));
            }
        }
        EXPECT_EQ(n, menus::counteditems);
        EXPECT_GE(n, 1);
        list_texts();  // checks the back links
        menus::freelist();
    }
}

TEST_F(MenuLoader, TenMegabytesLoadsAndStopsAtTheLargestItemCount) {
    std::string big;
    big.reserve(10 * 1024 * 1024);
    for (int i = 0; big.size() < 10 * 1024 * 1024; ++i) big += "Item " + std::to_string(i) + "{c echo " + std::to_string(i) + "}\n";
    ASSERT_EQ(load(big), 0);
    EXPECT_EQ(menus::counteditems, menus::most_items);
    EXPECT_EQ(std::string(menus::lltail->displayedtext.data()), "Item 32766");
    menus::freelist();
    std::string one_line(10 * 1024 * 1024, 'z');  // one 10 MB line without a line end
    ASSERT_EQ(load(one_line), 0);
    EXPECT_EQ(list_texts(), Strings{std::string(20, 'z')});
}

// A host that keeps what the screen showed the first time the program waited for a key.
class capturing_host : public pc::headless_host {
public:
    void idle(pc::duration longest) override {
        if (!captured) {
            shown = snapshot();
            captured = true;
        }
        pc::headless_host::idle(longest);
    }
    bool captured = false;
    Screen shown{};
};

class ErrorWindow : public MenuLoader {
protected:
    void SetUp() override {
        MenuLoader::SetUp();
        pc::install_host(capture_);
        pc::textattr(0x07);
        pc::clrscr();
        pc::window(3, 3, 30, 8);
        pc::textattr(0x1A);
        pc::gotoxy(2, 2);
        toolkit::items = 9;
        before_ = snapshot();
        capture_.script(menus_test::keys::down);
    }
    void TearDown() override {
        pc::install_host(*MenuTest::host_);
        MenuLoader::TearDown();
    }
    std::string shown_row(int row) const {
        std::string text;
        for (int column = 1; column <= 80; ++column) text += static_cast<char>(capture_.shown[(row - 1) * 160 + (column - 1) * 2]);
        return text;
    }
    // The window was shown with these two lines, and everything it covered came back.
    void expect_error(std::string_view heading, std::string_view name) {
        ASSERT_TRUE(capture_.captured);
        EXPECT_EQ(shown_row(10).substr(19, 41), "\xC9" + std::string(4, '\xCD') + "  Menu Configuration Error  " +
                                                    std::string(7, '\xCD') + "\xBB");
        EXPECT_EQ(shown_row(12).substr(21, heading.size()), heading);
        EXPECT_EQ(shown_row(13).substr(20, name.size() + 1), " " + std::string(name));
        EXPECT_EQ(capture_.shown[(11 - 1) * 160 + (21 - 1) * 2 + 1], 0x4F);
        EXPECT_EQ(snapshot(), before_);
        pc::text_info ti;
        pc::gettextinfo(ti);
        EXPECT_EQ((std::array<int, 5>{ti.winleft, ti.wintop, ti.winright, ti.winbottom, ti.attribute}),
                  (std::array<int, 5>{3, 3, 30, 8, 0x1A}));
        EXPECT_EQ(pc::wherex(), 2);
        EXPECT_EQ(pc::wherey(), 2);
        EXPECT_EQ(toolkit::kbscan, 0);
        EXPECT_EQ(toolkit::open_windows(), 0u);
        EXPECT_EQ(menus::llhead, nullptr);
    }
    capturing_host capture_;
    Screen before_{};
};

TEST_F(ErrorWindow, MissingLayoutFileCouldNotFindItsName) {
    write_file("kstmenu1.men", "A\n");
    EXPECT_EQ(menus::load_menu("kstmenu1.men", layout_), -1);
    expect_error("Could not find:", "kstmenu1.DEF");
    EXPECT_EQ(menus::items, 9);  // nothing was read
}

TEST_F(ErrorWindow, MissingMenuFileNoSuchFileWithTheLayoutAlreadyRead) {
    write_file("sub.DEF", layout_text(0, 10, 5, 20, 7, "Sub"));
    EXPECT_EQ(menus::load_menu("sub.men", layout_), -1);
    expect_error("No such file:", "sub.men");
    EXPECT_EQ(menus::items, 7);
}

TEST_F(ErrorWindow, DirectoryAsMenuIsNoSuchFile) {
    std::filesystem::create_directory("dir.men");
    write_file("dir.DEF", layout_text(0, 10, 5, 20, 5, "Dir"));
    EXPECT_EQ(menus::load_menu("dir.men", layout_), -1);
    expect_error("No such file:", "dir.men");
}

TEST_F(ErrorWindow, DirectoryAsLayoutFileCouldNotFindIt) {
    write_file("x.men", "A\n");
    std::filesystem::create_directory("x.DEF");
    EXPECT_EQ(menus::load_menu("x.men", layout_), -1);
    expect_error("Could not find:", "x.DEF");
}

TEST_F(ErrorWindow, FifoAsMenuIsRefusedWithoutWaitingForAWriter) {
    ASSERT_EQ(::mkfifo("pipe.men", 0600), 0);
    write_file("pipe.DEF", layout_text(0, 10, 5, 20, 5, "Pipe"));
    EXPECT_EQ(menus::load_menu("pipe.men", layout_), -1);
    expect_error("No such file:", "pipe.men");
}

TEST_F(ErrorWindow, DanglingLinkAsMenuIsNoSuchFile) {
    std::filesystem::create_symlink("nowhere.men", "link.men");
    write_file("link.DEF", layout_text(0, 10, 5, 20, 5, "Link"));
    EXPECT_EQ(menus::load_menu("link.men", layout_), -1);
    expect_error("No such file:", "link.men");
}

TEST_F(ErrorWindow, UnreadableMenuIsNoSuchFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    write_menu("locked.men", "A\n", layout_text(0, 10, 5, 20, 5, "Locked"));
    ::chmod("locked.men", 0);
    EXPECT_EQ(menus::load_menu("locked.men", layout_), -1);
    expect_error("No such file:", "locked.men");
}

TEST_F(MenuLoader, NamesMatchWithoutRegardToCaseWhenTheExactOneIsMissing) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* open;
        std::string first_item;
    } cases[] = {
        {"menu tree written on DOS", {{"KSTMENU1.MEN", "Upper\n"}, {"KSTMENU1.DEF", layout_text(0, 5, 5, 10, 5, "T")}}, "kstmenu1.men", "Upper\n"},
        {"mixed case", {{"Tools.Men", "Mixed\n"}, {"tools.def", layout_text(0, 5, 5, 10, 5, "T")}}, "tools.men", "Mixed\n"},
        {"layout named in lower case", {{"menu.mn", "Short\n"}, {"menudef", layout_text(0, 5, 5, 10, 5, "T")}}, "menu.mn", "Short\n"},
        {"the exact name first", {{"a.men", "Exact\n"}, {"A.MEN", "Upper\n"}, {"a.DEF", layout_text(0, 5, 5, 10, 5, "T")}}, "a.men", "Exact\n"},
        {"in a sub-directory", {{"sub/NET.MEN", "Net\n"}, {"sub/NET.DEF", layout_text(0, 5, 5, 10, 5, "T")}}, "sub/net.men", "Net\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directory("sub");
        for (const auto& [name, text] : c.files) write_file(name, text);
        ASSERT_EQ(menus::load_menu(c.open, layout_), 0);
        EXPECT_EQ(list_texts().front(), c.first_item);
        menus::freelist();
        for (const auto& [name, text] : c.files) std::filesystem::remove(name);
    }
}

TEST_F(MenuLoader, OutOfMemoryWhileLoadingEndsWithExitCodeTwo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_menu("m.men", "A\nB\nC\nD\n", layout_text(0, 10, 5, 20, 5, "T"));
    EXPECT_EXIT(
        {
            menus::set_record_budget(2);
            menus::load_menu("m.men", layout_);
        },
        ::testing::ExitedWithCode(2), "");
}

}  // namespace
