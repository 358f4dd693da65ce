// The hand-over between the main loop, the select box and the actions on the headless PC:
// after each event, the shared texts, the keyboard state, the menu level and the window stack.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/actions.hpp"
#include "console/globals.hpp"
#include "console/screen.hpp"
#include "menus/item_list.hpp"
#include "menus/select_box.hpp"
#include "pc/headless.hpp"
#include "pc/video_bios.hpp"
#include "toolkit/keyboard.hpp"
#include "toolkit/menu_state.hpp"
#include "toolkit/window_stack.hpp"

namespace {

namespace fs = std::filesystem;

constexpr pc::key enter{0x1C, 0x0D}, escape{0x01, 0x1B}, down{0x50, 0}, space{0x39, ' '};

void write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::string layout(int x1, int y1) {
    return "order=0\nx1=" + std::to_string(x1) + "\ny1=" + std::to_string(y1) + "\ntextwidth=20\nitems=4\ntitle=Menu\n";
}

class HandOver : public ::testing::Test {
protected:
    void SetUp() override {
        host = &pc::reset_headless();
        toolkit::reset_window_stack();
        toolkit::reset_keyboard_state();
        toolkit::reset_menu_state();
        console::reset_globals();
        dir = fs::temp_directory_path() / ("kestro-handover-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        here = fs::current_path();
        fs::current_path(dir);
        write("kstmenu1.men", "Tools{m tools.men}\nRun{x true}\nNULL{x true}\nSelf{m kstmenu1.men}\nGhost{m ghost.men}\n");
        write("kstmenu1.DEF", layout(5, 6));
        write("tools.men", "Hammer{b notes.txt}\nSaw\n");
        write("tools.DEF", layout(30, 8));
        write("ghost.DEF", layout(30, 8));
    }
    void TearDown() override {
        fs::current_path(here);
        fs::remove_all(dir);
        ::unsetenv("COMSPEC");
    }

    // The three console entries of the start-up, as the screen set-up leaves them.
    void console_entries() {
        for (int i = 0; i < 3; ++i) toolkit::savescreen();
        console::set_text(console::filename, "kstmenu1.men");
        console::levelsdeep = 1;
        toolkit::kbscan = 0;
    }
    static std::string displayed() { return std::string(console::text_of(console::lastdisplayedtext)); }
    static std::string hidden() { return std::string(console::text_of(console::lasthiddentext)); }

    pc::headless_host* host = nullptr;
    fs::path dir, here;
};

TEST_F(HandOver, EachEventLeavesWhatTheNextOneNeeds) {
    console_entries();
    struct step {
        const char* event;
        std::function<void()> run;
        const char* displayed;
        const char* hidden;
        int kbscan;
        int levelsdeep;
        std::size_t stack;
    };
    const step steps[] = {
        {"open the top menu, Enter on Tools", [&] { host->script(enter); menus::displayselectbox("kstmenu1.men"); },
         "Tools", "m tools.men", 0x1C, 1, 5},
        {"sub-menu action", [&] { console::do_action(console::lasthiddentext); }, "Tools", "    ", 0x1C, 2, 5},
        {"open tools.men, Enter on Saw", [&] {
             host->script(down);
             host->script(enter);
             menus::displayselectbox(console::text_of(console::filename));
         }, "Saw\n", "", 0x1C, 2, 7},  // a line without braces keeps its line end
        {"return action (empty hidden text)", [&] { console::do_action(console::lasthiddentext); }, "    ", "    ", 1, 2, 6},
        {"resume tools.men, Escape", [&] { host->script(escape); menus::displayselectbox("tools.men"); }, "NULL", "NULL", 1, 2, 4},
        {"the main loop counts Escape", [&] { --console::levelsdeep; }, "NULL", "NULL", 1, 1, 4},
        {"resume the top menu, Enter on Ghost", [&] {
             for (int i = 0; i < 4; ++i) host->script(down);
             host->script(enter);
             menus::displayselectbox("kstmenu1.men");
         }, "Ghost", "m ghost.men", 0x1C, 1, 5},
        {"sub-menu action", [&] { console::do_action(console::lasthiddentext); }, "Ghost", "    ", 0x1C, 2, 5},
        {"ghost.men is missing: error and a key", [&] {
             host->script(space);
             EXPECT_EQ(menus::displayselectbox("ghost.men"), -1);
             --console::levelsdeep;
         }, "Ghost", "    ", 0, 1, 5},
        {"the main loop's return action", [&] { console::do_action(console::lasthiddentext); }, "    ", "    ", 1, 1, 4},
        {"resume the top menu, Escape", [&] { host->script(escape); menus::displayselectbox("kstmenu1.men"); }, "NULL", "NULL", 1, 1, 2},
    };
    for (const auto& s : steps) {
        s.run();
        EXPECT_EQ(displayed(), s.displayed) << s.event;
        EXPECT_EQ(hidden(), s.hidden) << s.event;
        EXPECT_EQ(toolkit::kbscan, s.kbscan) << s.event;
        EXPECT_EQ(console::levelsdeep, s.levelsdeep) << s.event;
        EXPECT_EQ(toolkit::open_windows(), s.stack) << s.event;
    }
}

// The first character of the hidden text picks the action: what the command interpreter is
// given, and what each action leaves for the main loop (texts, keys, level, stack, border).
TEST_F(HandOver, TheFirstCharacterPicksTheAction) {
    const fs::path record = dir / "called.txt";
    const std::string recorder = (dir / "interpreter.sh").string();
    write(recorder, "#!/bin/sh\nprintf '%s' \"$2\" > '" + record.string() + "'\n");
    fs::permissions(recorder, fs::perms::owner_all);
    ::setenv("COMSPEC", recorder.c_str(), 1);

    constexpr int untouched = 1;  // a border colour that no action sets
    struct action_case {
        const char* hidden;
        const char* command;  // the line the interpreter got; nullptr when none ran
        const char* filename;
        int levelsdeep;
        std::size_t stack;
        int border;
    } cases[] = {
        {"m tools.men", nullptr, "tools.men", 2, 4, untouched},
        {"M tools.men", nullptr, "tools.men", 2, 4, untouched},
        {"mtools.men", nullptr, "ools.men", 2, 4, untouched},  // the second character is skipped
        {"x echo done", "echo done", "echo done", 1, 3, 6},
        {"X-true", "true", "true", 1, 3, 6},
        {"x", "", "", 1, 3, 6},  // an empty command line still runs
        {"b notes.txt", "readme notes.txt", "notes.txt", 1, 3, 4},
        {"B notes.txt", "readme notes.txt", "notes.txt", 1, 3, 4},
        {"", nullptr, "kstmenu1.men", 1, 3, untouched},
        {" x true", nullptr, "kstmenu1.men", 1, 3, untouched},
        {"7 x", nullptr, "kstmenu1.men", 1, 3, untouched},
        {"q quit", nullptr, "kstmenu1.men", 1, 3, untouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("hidden text \"") + c.hidden + "\"");
        toolkit::reset_window_stack();
        console_entries();
        toolkit::pushwindow(1, 8, 9, 27, 12);  // the select box's save of the chosen item
        toolkit::kbscan = 0x1C;
        toolkit::kbkeypressed = 1;
        console::set_text(console::lastdisplayedtext, "Chosen");
        console::set_text(console::lasthiddentext, c.hidden);
        pc::set_border(untouched);
        fs::remove(record);

        console::do_action(console::lasthiddentext);

        const bool submenu = c.levelsdeep == 2;
        if (c.command) {
            std::ifstream in(record);
            const std::string called((std::istreambuf_iterator<char>(in)), {});
            EXPECT_TRUE(fs::exists(record));
            EXPECT_EQ(called, c.command);
        } else {
            EXPECT_FALSE(fs::exists(record)) << "nothing should have run";
        }
        EXPECT_EQ(std::string(console::text_of(console::filename)), c.filename);
        EXPECT_EQ(console::levelsdeep, c.levelsdeep);
        EXPECT_EQ(toolkit::open_windows(), c.stack);
        EXPECT_EQ(pc::video.border, c.border);
        EXPECT_EQ(hidden(), "    ");
        EXPECT_EQ(displayed(), submenu ? "Chosen" : "    ");
        EXPECT_EQ(toolkit::kbscan, submenu ? 0x1C : 1);
        EXPECT_EQ(toolkit::kbkeypressed, submenu ? 1 : 0);
    }
}

TEST_F(HandOver, TheWholeLoopEndsWithTheStackEmptyAndTheScreenAsFound) {
    pc::set_cursor_position(7, 3);
    const std::string found = pc::screen_text();
    for (pc::key k : {enter, escape, down, enter, escape}) host->script(k);  // Tools and back, Run, leave
    console::run_console_screen();
    EXPECT_EQ(console::levelsdeep, 0);
    EXPECT_EQ(toolkit::open_windows(), 0u);
    EXPECT_EQ(pc::screen_text(), found);
    EXPECT_EQ(pc::cursor_column(), 7);
    EXPECT_EQ(pc::cursor_row(), 3);
    EXPECT_FALSE(pc::cursor_hidden());
    EXPECT_EQ(pc::video.border, 6) << "the command action left the border brown";
}

TEST_F(HandOver, AnItemNamedNullIsChosenLikeAnyOther) {
    // Down twice to "NULL", Enter runs its command, then Escape leaves.
    for (pc::key k : {down, down, enter, escape}) host->script(k);
    console::run_console_screen();
    EXPECT_EQ(console::levelsdeep, 0);
    EXPECT_EQ(toolkit::open_windows(), 0u);
    EXPECT_EQ(host->suspends, 1) << "its command ran";
}

TEST_F(HandOver, AMenuThatOpensItselfIsRefusedPastTheDeepestLevel) {
    // "Self" opens kstmenu1.men again, level after level. Keys are taken at once, so the one
    // that would go past the deepest level meets the refusal, which waits for a key.
    for (int level = 1; level <= console::deepest_menu_level; ++level) {
        for (int i = 0; i < 3; ++i) host->script(down);
        host->script(enter);
    }
    bool refused = false;
    int levels_then = 0;
    pc::call_at(std::chrono::seconds(10), [&] {
        refused = pc::screen_text().find("Too many menu levels") != std::string::npos;
        levels_then = console::levelsdeep;
        host->script(space);
        for (int level = 1; level <= console::deepest_menu_level; ++level) host->script(escape);
    });
    console::run_console_screen();
    EXPECT_TRUE(refused);
    EXPECT_EQ(levels_then, console::deepest_menu_level);
    EXPECT_EQ(console::levelsdeep, 0);
    EXPECT_EQ(toolkit::open_windows(), 0u);
    EXPECT_EQ(toolkit::windowstackpointer, 0);
}

TEST_F(HandOver, ACommandInterpreterThatCannotStartIsReportedAndTheMenuComesBack) {
    ::setenv("COMSPEC", "/nonexistent/interpreter", 1);
    console_entries();
    host->script(down);
    host->script(enter);
    menus::displayselectbox("kstmenu1.men");
    bool shown = false;
    pc::call_at(host->now() + std::chrono::seconds(1), [&] {
        shown = pc::screen_text().find("Cannot run the command interpreter:") != std::string::npos;
        host->script(space);
    });
    console::do_action(console::lasthiddentext);
    EXPECT_TRUE(shown);
    EXPECT_NE(pc::screen_text().find("Run"), std::string::npos);
    EXPECT_EQ(toolkit::kbscan, 1);
    EXPECT_EQ(toolkit::open_windows(), 4u);  // the save popped, the menu box open
}

}  // namespace
