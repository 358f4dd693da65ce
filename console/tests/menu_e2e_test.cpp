// The real kestro in a real terminal emulator (tmux), on a menu tree made for each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/screen_cells.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::parse_cells;
using testsupport::row_text;
using testsupport::tmux_session;

const std::string bin_dir = KESTRO_BIN_DIR;

void write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::string layout(int order, int x1, int y1, int width, int items, const std::string& title) {
    return "order=" + std::to_string(order) + "\nx1=" + std::to_string(x1) + "\ny1=" + std::to_string(y1) +
           "\ntextwidth=" + std::to_string(width) + "\nitems=" + std::to_string(items) + "\ntitle=" + title + "\n";
}

class MenuTree : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-e2e-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        write(dir / "kstmenu1.men",
              "Alpha{x echo done > made.txt}\n"
              "Tools{m tools.men}\n"
              "Ghost{m ghost.men}\n"
              "Notes{b notes.txt}\n"
              "Item 5\nItem 6\nItem 7\nItem 8\n");
        write(dir / "kstmenu1.DEF", layout(0, 10, 6, 20, 5, "Main Menu"));
        write(dir / "TOOLS.MEN", "Hammer\nSaw\n");
        write(dir / "tools.DEF", layout(0, 30, 8, 16, 4, "Tools"));
        write(dir / "ghost.DEF", layout(0, 30, 8, 16, 4, "Ghost"));  // its menu file is missing
        write(dir / "notes.txt", "These are the notes.\nSecond line.\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<tmux_session> start(const std::string& extra = "", int columns = 80, int rows = 25) {
        testsupport::session_options o;
        o.directory = dir;
        o.columns = columns;
        o.rows = rows;
        o.environment = {{"IPX_ADDRESS", "127.0.0.1"}};
        auto s = std::make_unique<tmux_session>(extra + bin_dir + "/kestro", o);
        return s;
    }

    fs::path dir;
};

TEST_F(MenuTree, ConsoleScreenAndTopMenuWhereItsLayoutPutsIt) {
    auto s = start();
    ASSERT_TRUE(s->wait_for_text("Main Menu")) << s->screen();
    const auto grid = parse_cells(s->screen_with_attributes());
    EXPECT_EQ(row_text(grid, 1, 1, 11), "Kestro v1.0");
    EXPECT_EQ(row_text(grid, 0, 0, 1), "┌");
    EXPECT_EQ(row_text(grid, 10, 60, 1), "░");
    EXPECT_TRUE(testsupport::is_pc_colour(testsupport::cell_at(grid, 10, 60).fg, 14));  // yellow on brown
    EXPECT_TRUE(testsupport::is_pc_colour(testsupport::cell_at(grid, 10, 60).bg, 6));
    EXPECT_TRUE(testsupport::is_pc_colour(testsupport::cell_at(grid, 23, 40).bg, 6));   // bottom bar, white on brown
    EXPECT_EQ(row_text(grid, 5, 9, 1), "╔");                     // box at x1 10, y1 6
    EXPECT_EQ(row_text(grid, 8, 12, 5), "Alpha");
    EXPECT_TRUE(testsupport::is_pc_colour(testsupport::cell_at(grid, 8, 14).bg, 7));    // the bar on the first item
    EXPECT_TRUE(testsupport::is_pc_colour(testsupport::cell_at(grid, 9, 14).bg, 1));
    s->send_keys({"Escape"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

TEST_F(MenuTree, ScrollingShowsItsIndicators) {
    auto s = start();
    ASSERT_TRUE(s->wait_for_text("Main Menu"));
    auto arrows = [&] {
        const auto grid = parse_cells(s->screen_with_attributes());
        return std::make_pair(row_text(grid, 8, 10, 1), row_text(grid, 12, 10, 1));
    };
    EXPECT_EQ(arrows(), std::make_pair(std::string(" "), std::string("▼")));
    s->send_keys({"Down", "Down", "Down", "Down", "Down"});
    ASSERT_TRUE(s->wait_for_text("Item 6"));
    EXPECT_EQ(arrows(), std::make_pair(std::string("▲"), std::string("▼")));
    s->send_keys({"End"});
    ASSERT_TRUE(s->wait_for_text("Item 8"));
    EXPECT_EQ(arrows(), std::make_pair(std::string("▲"), std::string(" ")));
    s->send_keys({"Home"});
    ASSERT_TRUE(s->wait_for_text("Alpha"));
    s->send_keys({"Escape"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

TEST_F(MenuTree, KeysTypedFasterThanTheKeyboardQueueHoldsAreAllTaken) {
    std::string items;
    for (int i = 1; i <= 30; ++i) items += "Entry " + std::to_string(i) + "\n";
    write(dir / "kstmenu1.men", items);
    auto s = start();
    ASSERT_TRUE(s->wait_for_text("Main Menu"));
    s->send_keys(std::vector<std::string>(25, "Down"));  // more than the 15 the BIOS queue holds
    ASSERT_TRUE(s->wait_until([&](const std::string&) {
        const auto grid = parse_cells(s->screen_with_attributes());
        const auto [row, column] = testsupport::find_text(grid, "Entry 26");
        return row >= 0 && testsupport::is_pc_colour(testsupport::cell_at(grid, row, column).bg, 7);
    })) << s->screen();
    s->send_keys({"Escape"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

TEST_F(MenuTree, SubMenuAndEscapeBackWithTheBarOnItsItem) {
    auto s = start();
    ASSERT_TRUE(s->wait_for_text("Main Menu"));
    s->send_keys({"Down", "Enter"});
    ASSERT_TRUE(s->wait_for_text("Hammer")) << s->screen();  // TOOLS.MEN found as tools.men
    s->send_keys({"Escape"});
    ASSERT_TRUE(s->wait_until([](const std::string& screen) { return screen.find("Hammer") == std::string::npos; }));
    const auto grid = parse_cells(s->screen_with_attributes());
    EXPECT_EQ(row_text(grid, 9, 12, 5), "Tools");
    EXPECT_TRUE(testsupport::is_pc_colour(testsupport::cell_at(grid, 9, 14).bg, 7));
    EXPECT_TRUE(testsupport::is_pc_colour(testsupport::cell_at(grid, 8, 14).bg, 1));
    s->send_keys({"Escape"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

TEST_F(MenuTree, CommandItemRunsAndTheScreenComesBack) {
    auto s = start();
    ASSERT_TRUE(s->wait_for_text("Main Menu"));
    const std::string before = s->screen();
    s->send_keys({"Enter"});
    ASSERT_TRUE(s->wait_until([&](const std::string&) { return fs::exists(dir / "made.txt"); }));
    ASSERT_TRUE(s->wait_until([&](const std::string& screen) { return screen == before; })) << s->screen();
    s->send_keys({"Escape"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

TEST_F(MenuTree, BrowseItemRunsTheViewerAndLeavesTheBorderRed) {
    auto s = start("", 90, 30);  // room for the border around the picture
    ASSERT_TRUE(s->wait_for_text("Main Menu"));
    s->send_keys({"Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(s->wait_for_text("These are the notes.")) << s->screen();
    s->send_keys({"q"});
    ASSERT_TRUE(s->wait_for_text("Main Menu"));
    ASSERT_TRUE(s->wait_until([&](const std::string&) {
        const auto grid = parse_cells(s->screen_with_attributes());
        const auto [row, column] = testsupport::find_text(grid, "Kestro v1.0");
        if (row < 1 || column < 2) return false;
        return testsupport::is_pc_colour(testsupport::cell_at(grid, row - 1, column - 2).bg, 4);  // outside the 80x25 picture
    })) << s->screen_with_attributes();
    s->send_keys({"Escape"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

TEST_F(MenuTree, HelpKeyShowsTheHelpText) {
    auto s = start();
    ASSERT_TRUE(s->wait_for_text("Main Menu"));
    s->send_keys({"F1"});
    ASSERT_TRUE(s->wait_for_text("KESTRO v1.0 HELP")) << s->screen();
    s->send_keys({"Escape"});
    ASSERT_TRUE(s->wait_for_text("Main Menu"));
    s->send_keys({"Escape"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

TEST_F(MenuTree, MissingSubMenuShowsTheErrorAndTheParentComesBack) {
    auto s = start();
    ASSERT_TRUE(s->wait_for_text("Main Menu"));
    s->send_keys({"Down", "Down", "Enter"});
    ASSERT_TRUE(s->wait_for_text("No such file:")) << s->screen();
    EXPECT_TRUE(s->wait_for_text("Menu Configuration Error"));
    EXPECT_TRUE(s->wait_for_text("ghost.men"));
    s->send_keys({"Space"});
    ASSERT_TRUE(s->wait_until([](const std::string& screen) { return screen.find("No such file") == std::string::npos; }));
    const auto grid = parse_cells(s->screen_with_attributes());
    EXPECT_EQ(row_text(grid, 10, 12, 5), "Ghost");
    EXPECT_TRUE(testsupport::is_pc_colour(testsupport::cell_at(grid, 10, 14).bg, 7));
    s->send_keys({"Escape"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

TEST_F(MenuTree, MissingTopMenuEndsNormallyAfterAKey) {
    fs::remove(dir / "kstmenu1.DEF");
    auto s = start();
    ASSERT_TRUE(s->wait_for_text("Could not find:")) << s->screen();
    EXPECT_TRUE(s->wait_for_text("kstmenu1.DEF"));
    s->send_keys({"Enter"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

TEST_F(MenuTree, EscapeFromTheTopMenuGivesTheTerminalBackAsItWas) {
    write(dir / "run.sh",
          "stty -g > stty-before.txt\necho BEFORE-KESTRO\n" + bin_dir +
              "/kestro\necho \"EXIT=$?\"\nstty -g > stty-after.txt\nexec sleep 60\n");
    testsupport::session_options o;
    o.directory = dir;
    o.environment = {{"IPX_ADDRESS", "127.0.0.1"}};
    write(dir / "kstmenu1.men", "Shout{x echo COMMAND-OUTPUT; sleep 1}\n");
    tmux_session s("sh run.sh", o);
    ASSERT_TRUE(s.wait_for_text("Main Menu")) << s.screen();
    // A command writes over the console's screen, never onto the user's own screen.
    s.send_keys({"Enter"});
    ASSERT_TRUE(s.wait_for_text("COMMAND-OUTPUT")) << s.screen();
    ASSERT_TRUE(s.wait_until([](const std::string& t) { return t.find("COMMAND-OUTPUT") == std::string::npos; }, std::chrono::seconds(5)));
    s.send_keys({"Escape"});
    ASSERT_TRUE(s.wait_for_text("EXIT=0")) << s.screen();
    EXPECT_TRUE(s.wait_for_text("BEFORE-KESTRO"));  // the screen from before is back
    EXPECT_EQ(s.screen().find("Kestro v1.0"), std::string::npos);
    EXPECT_EQ(s.screen().find("COMMAND-OUTPUT"), std::string::npos) << s.screen();
    ASSERT_TRUE(s.wait_until([&](const std::string&) { return fs::exists(dir / "stty-after.txt") && fs::file_size(dir / "stty-after.txt") > 0; }));
    std::ifstream a(dir / "stty-before.txt"), b(dir / "stty-after.txt");
    std::string before((std::istreambuf_iterator<char>(a)), {}), after((std::istreambuf_iterator<char>(b)), {});
    EXPECT_EQ(before, after);
}

// The row the bar stands on (bar colour, light grey background, in the item window's column).
int bar_row(tmux_session& s) {
    const auto grid = parse_cells(s.screen_with_attributes());
    for (int row = 0; row < static_cast<int>(grid.size()); ++row)
        if (testsupport::is_pc_colour(testsupport::cell_at(grid, row, 14).bg, 7)) return row;
    return -1;
}

// Each long move leaves the terminal showing what the arrow presses it stands for leave.
TEST_F(MenuTree, LongMovesShowWhatTheirArrowPressesShow) {
    std::string items;
    for (int i = 1; i <= 60; ++i) items += "Entry " + std::to_string(i) + "\n";
    write(dir / "kstmenu1.men", items);
    struct Case {
        const char* what;
        std::vector<std::string> before, jump, arrows;
        const char* lands_on;  // reached by the arrows only with their last press
    } cases[] = {
        {"End from the top", {}, {"End"}, std::vector<std::string>(59, "Down"), "Entry 60"},
        {"PgDn from the top", {}, {"PgDn"}, std::vector<std::string>(4, "Down"), "Entry 5"},
        {"PgDn twice, scrolling", {}, {"PgDn", "PgDn"}, std::vector<std::string>(8, "Down"), "Entry 9"},
        {"Home from item 30", std::vector<std::string>(29, "Down"), {"Home"}, std::vector<std::string>(29, "Up"), "Entry 1"},
        {"PgUp from item 30", std::vector<std::string>(29, "Down"), {"PgUp"}, std::vector<std::string>(4, "Up"), "Entry 26"},
        {"PgUp near the top", {"Down", "Down"}, {"PgUp"}, {"Up", "Up"}, "Entry 1"},
    };
    auto s = start();
    ASSERT_TRUE(s->wait_for_text("Main Menu"));
    auto on_bar = [&](const std::string& item) {
        const auto grid = parse_cells(s->screen_with_attributes());
        const int row = bar_row(*s);
        return row >= 0 && row_text(grid, row, 12, static_cast<int>(item.size())) == item &&
               row_text(grid, row, 12 + static_cast<int>(item.size()), 1) == " ";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string by_arrows;
        for (const auto* keys : {&c.arrows, &c.jump}) {
            s->send_keys({"Home"});
            ASSERT_TRUE(s->wait_until([&](const std::string&) { return on_bar("Entry 1"); }));
            if (!c.before.empty()) {
                s->send_keys(c.before);
                ASSERT_TRUE(s->wait_until([&](const std::string&) { return on_bar("Entry 30") || on_bar("Entry 3"); }));
            }
            s->send_keys(*keys);
            ASSERT_TRUE(s->wait_until([&](const std::string&) { return on_bar(c.lands_on); })) << s->screen();
            if (keys == &c.arrows) {
                by_arrows = s->screen_with_attributes();
            } else {
                EXPECT_EQ(s->screen_with_attributes(), by_arrows);
            }
        }
    }
    s->send_keys({"Escape"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

// An item whose command cannot be kept whole shows its name; Enter on it says why nothing runs,
// any key (Escape too) closes the message, and the menu goes on.
TEST_F(MenuTree, RefusedItemsSayWhyNothingRuns) {
    write(dir / "kstmenu1.men",
          "Too long{x echo " + std::string(80, 'a') + "}\n" +
          "Far brace" + std::string(140, ' ') + "{x echo far > far.txt}\n" +
          "Cut line{x echo " + std::string(200, 'b') + "\n" +
          "Works{x echo done > made.txt}\n");
    struct Case {
        const char* item;
        int downs;
        const char* reason;
        const char* close_with;
    } cases[] = {
        {"Too long", 0, "is longer than 79 characters.", "Escape"},
        {"Far brace", 1, "the 131st character of its line.", "Enter"},
        {"Cut line", 2, "is longer than 79 characters.", "Space"},
    };
    auto s = start();
    ASSERT_TRUE(s->wait_for_text("Main Menu"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        s->send_keys({"Home"});
        for (int i = 0; i < c.downs; ++i) s->send_keys({"Down"});
        ASSERT_TRUE(s->wait_until([&](const std::string&) { return bar_row(*s) == 8 + c.downs; })) << s->screen();
        s->send_keys({"Enter"});
        ASSERT_TRUE(s->wait_for_text(c.reason)) << s->screen();
        EXPECT_TRUE(s->wait_for_text("Nothing runs:"));
        EXPECT_TRUE(s->wait_for_text("Menu Item"));
        s->send_keys({c.close_with});
        ASSERT_TRUE(s->wait_until([](const std::string& t) { return t.find("Nothing runs") == std::string::npos; }))
            << s->screen();
        EXPECT_TRUE(s->wait_for_text("Main Menu"));
        EXPECT_TRUE(s->wait_for_text(c.item));
        EXPECT_EQ(bar_row(*s), 8 + c.downs);  // the bar stays on the refused item
    }
    EXPECT_FALSE(fs::exists(dir / "far.txt"));
    s->send_keys({"End", "Enter"});
    EXPECT_TRUE(s->wait_until([&](const std::string&) { return fs::exists(dir / "made.txt"); }));
    ASSERT_TRUE(s->wait_for_text("Main Menu"));
    s->send_keys({"Escape"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

// A menu with more items than the count holds says so once, when it opens; coming back to it
// from a sub-menu does not say it again.
TEST_F(MenuTree, TooManyItemsAreReportedOnceWhenTheMenuOpens) {
    std::string items = "Tools{m tools.men}\n";
    for (int i = 2; i <= 40'000; ++i) items += "Host " + std::to_string(i) + "\n";
    write(dir / "kstmenu1.men", items);
    auto s = start();
    ASSERT_TRUE(s->wait_for_text("only the first 32,767 are shown.", std::chrono::seconds(20))) << s->screen();
    EXPECT_TRUE(s->wait_for_text("This menu holds more items than fit:"));
    s->send_keys({"Escape"});  // closes the message only
    ASSERT_TRUE(s->wait_until([](const std::string& t) { return t.find("32,767") == std::string::npos; }));
    EXPECT_TRUE(s->wait_for_text("Main Menu"));
    s->send_keys({"End"});
    ASSERT_TRUE(s->wait_for_text("Host 32767")) << s->screen();
    s->send_keys({"Home", "Enter"});
    ASSERT_TRUE(s->wait_for_text("Hammer"));
    s->send_keys({"Escape"});
    ASSERT_TRUE(s->wait_until([](const std::string& t) { return t.find("Hammer") == std::string::npos; }));
    ASSERT_TRUE(s->wait_for_text("Tools"));
    EXPECT_EQ(s->screen().find("32,767"), std::string::npos) << s->screen();
    s->send_keys({"Escape"});
    EXPECT_EQ(s->wait_for_exit(), 0);
}

// The text encoding rule in the terminal: UTF-8 menus and titles show their characters, code
// page 437 menus show as they always did, and KESTRO_CHARSET forces either.
TEST_F(MenuTree, MenuFilesShowInTheirCharacterSet) {
    struct Case {
        const char* what;
        const char* charset;
        std::string menu, title;
        std::string first_item, title_shown;  // as the terminal shows them (UTF-8)
    } cases[] = {
        {"UTF-8", "auto", "Caf\xC3\xA9 cr\xC3\xA8me{x true}\n\xE2\x96\xBD \xE2\x82\xAC \xE2\xA3\xBF\n", "Men\xC3\xBC",
         "Café crème", "Menü"},
        {"UTF-8 shows near glyphs", "auto", "\xE2\x96\xBD \xE2\x96\xB3 \xE2\x82\xAC \xE2\xA3\xBF\n", "T", "▼ ▲ E █", "T"},
        {"code page 437 box and accents", "auto", "\xC9\xCD\xBB Caf\x82\n", "Men\x81", "╔═╗ Café", "Menü"},
        {"code page 437 pair that is also UTF-8, forced", "cp437", "\xCD\xBB\n", "T", "═╗", "T"},
        {"UTF-8 forced to code page 437", "cp437", "Caf\xC3\xA9\n", "T", "Caf├⌐", "T"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(dir / "kstmenu1.men", c.menu);
        write(dir / "kstmenu1.DEF", layout(0, 10, 6, 20, 5, c.title));
        testsupport::session_options o;
        o.directory = dir;
        o.environment = {{"IPX_ADDRESS", "127.0.0.1"}, {"KESTRO_CHARSET", c.charset}};
        tmux_session s(bin_dir + "/kestro", o);
        ASSERT_TRUE(s.wait_for_text(c.first_item)) << s.screen();
        const auto grid = parse_cells(s.screen_with_attributes());
        const auto characters = std::count_if(c.first_item.begin(), c.first_item.end(),
                                              [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; });
        EXPECT_EQ(row_text(grid, 8, 12, static_cast<int>(characters)), c.first_item);  // one cell a character
        EXPECT_TRUE(s.wait_for_text(c.title_shown));
        s.send_keys({"Escape"});
        EXPECT_EQ(s.wait_for_exit(), 0);
    }
}

}  // namespace
