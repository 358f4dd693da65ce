// What a room's administrator reaches for, in the real kestro-watch in tmux against real agents
// and fake stations: pastes of any length arriving whole at a shell station, the Shift, Ctrl and
// Alt forms of keys, mouse clicks and the wheel by their escape sequences, headings and the
// filter by state, marks and the reboot of the marked stations, the bell and the log of a station
// that goes silent, every view at 80x25, and nothing from a file reaching the terminal as a
// control code (standard error, the title).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/agent_process.hpp"
#include "tests/support/screen_cells.hpp"
#include "tests/support/screen_text.hpp"
#include "tests/support/tmux_session.hpp"
#include "watch/tests/fake_station.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::has;
using testsupport::has_line;
using testsupport::row_text;
using testsupport::tmux_session;

const std::string bin_dir = KESTRO_BIN_DIR;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class Room : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestro-watch-room-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "config");
        identity = (dir / "console").string();
        ASSERT_EQ(testsupport::run_to_end({"/usr/bin/env", "KESTRO_IDENTITY=" + identity, bin_dir + "/kestro-watch", "--new-identity"}), 0);
        std::ifstream public_line(identity + ".pub");
        std::string line;
        std::getline(public_line, line);
        write_file(dir / "consoles", line + "\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<testsupport::agent_process> agent(std::vector<std::string> options) {
        std::vector<std::string> args{bin_dir + "/kestro-agent", "--port", "0", "--station-key",
                                      (dir / "station.key").string(), "--authorised-consoles", (dir / "consoles").string()};
        args.insert(args.end(), options.begin(), options.end());
        return std::make_unique<testsupport::agent_process>(args);
    }
    std::unique_ptr<testsupport::agent_process> shell() { return agent({"--control", "--", "/bin/sh"}); }

    // kestro-watch, its settings from a configuration folder of its own; with this console's
    // identity for agents (the fake stations answer plain requests only).
    std::unique_ptr<tmux_session> watch(const std::string& arguments, int columns = 120, int rows = 40,
                                        bool with_identity = false) {
        testsupport::session_options o;
        o.directory = dir;
        o.columns = columns;
        o.rows = rows;
        o.environment = {{"IPX_ADDRESS", "127.0.0.1"},
                         {"XDG_CONFIG_HOME", (dir / "config").string()},
                         {"XDG_STATE_HOME", (dir / "state").string()}};
        const std::string sessions = with_identity ? "--identity " + identity + " " : "";
        return std::make_unique<tmux_session>(bin_dir + "/kestro-watch --interval 0.3 " + sessions + arguments, o);
    }

    // One station whose first and last rows say so.
    std::unique_ptr<tmux_session> watch_a_screen_of_25_rows(watchtest::fake_station& st, int columns, int rows) {
        st.write_text(0, "C:\\> TOP LINE");
        st.write_text(24, "F1 Help  F10 Quit  BOTTOM LINE");
        write_file(dir / "room.men", "Desk{" + st.address() + "}\n");
        return watch("room.men", columns, rows);
    }

    // The full view of the only station, in control, a shell command running in raw mode that
    // has said READY: what is typed next reaches the command byte for byte.
    void control_and_run(tmux_session& s, const std::string& command) {
        ASSERT_TRUE(s.wait_for_text("answering")) << s.screen();
        s.send_keys({"Enter"});
        ASSERT_TRUE(s.wait_for_text("#")) << s.screen();
        s.send_keys({"C-]"});
        ASSERT_TRUE(s.wait_for_text("IN CONTROL")) << s.screen();
        s.send_literal("stty raw -echo; echo READY; " + command + "; stty sane");
        s.send_keys({"Enter"});
        ASSERT_TRUE(s.wait_until([](const std::string& t) { return has_line(t, "READY"); })) << s.screen();
    }

    fs::path dir;
    std::string identity;
};

TEST_F(Room, PastesOfAnyLengthArriveWholeAndInOrder) {
    auto station = shell();
    write_file(dir / "room.men", "Shell{" + station->first_line() + "}\n");
    auto s = watch("room.men", 80, 25, true);
    std::mt19937 random(24);
    for (const std::size_t length : {100u, 300u, 3000u, 30000u}) {
        SCOPED_TRACE(length);
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(0x20 + random() % 95);
        const fs::path got = dir / ("got-" + std::to_string(length));
        if (length == 100) {
            control_and_run(*s, "head -c " + std::to_string(length) + " > " + got.string());
        } else {
            s->send_literal("stty raw -echo; echo READY" + std::to_string(length) + "; head -c " +
                            std::to_string(length) + " > " + got.string() + "; stty sane");
            s->send_keys({"Enter"});
            ASSERT_TRUE(s->wait_until([&](const std::string& t) { return has_line(t, "READY" + std::to_string(length)); }))
                << s->screen();
        }
        write_file(dir / "paste", text);
        s->tmux("load-buffer " + testsupport::shell_quote((dir / "paste").string()));
        s->tmux("paste-buffer -p");  // bracketed, as kestro-watch asked
        ASSERT_TRUE(s->wait_until([&](const std::string&) { return read_file(got).size() >= length; }, 60s))
            << read_file(got).size() << " of " << length;
        EXPECT_EQ(read_file(got), text);
    }
}

TEST_F(Room, ShiftCtrlAndAltFormsArriveAsTheStationExpects) {
    auto station = shell();
    write_file(dir / "room.men", "Shell{" + station->first_line() + "}\n");
    auto s = watch("room.men", 120, 40, true);
    const fs::path got = dir / "keys";
    // Those the PC has codes for, then those it has not (Shift with an arrow, End or Delete; Ctrl
    // and Shift together), which go with the modifiers the key request carries.
    const std::string expected = "\x1b[Z" "\x1b[1;5D" "\x1bx" "\x1b[15~" "\x1b[1;2Q" "\x1b[21;5~" "\x1b[1;3A" "\x03"
                                 "\x1b[1;2A" "\x1b[1;2F" "\x1b[3;2~" "\x1b[1;6D" "\x1b[A";
    control_and_run(*s, "head -c " + std::to_string(expected.size()) + " > " + got.string());
    s->send_keys({"BTab", "C-Left", "M-x", "F5", "S-F2", "C-F10", "M-Up", "C-c", "S-Up", "S-End", "S-DC", "C-S-Left", "Up"});
    ASSERT_TRUE(s->wait_until([&](const std::string&) { return read_file(got).size() >= expected.size(); }))
        << s->screen();
    EXPECT_EQ(read_file(got), expected);
}

// A mouse report as the terminal sends it (SGR form, 1-based cells).
std::string click(int row, int col, bool release = false, int button = 0) {
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col + 1) + ";" + std::to_string(row + 1) +
           (release ? "m" : "M");
}

TEST_F(Room, ClicksSelectADoubleClickOpensAndTheWheelScrolls) {
    watchtest::fake_station one, two, three;
    write_file(dir / "room.men",
               "One{" + one.address() + "}\nTwo{" + two.address() + "}\nThree{" + three.address() + "}\n");
    auto s = watch("room.men", 80, 40);  // two tiles a row: One, Two, then Three
    ASSERT_TRUE(s->wait_for_text("3 stations, 3 answering")) << s->screen();
    const auto selected = [&](const std::string& name) {
        const auto grid = testsupport::parse_cells(s->screen_with_attributes());
        const auto [row, col] = testsupport::find_text(grid, name);
        return row >= 0 && testsupport::is_pc_colour(testsupport::cell_at(grid, row, col).bg, 11);
    };
    const auto where = [&](const std::string& name) {
        return testsupport::find_text(testsupport::parse_cells(s->screen_with_attributes()), name);
    };
    ASSERT_TRUE(s->wait_until([&](const std::string&) { return selected("One"); })) << s->screen();
    const auto [row, col] = where("Three");
    ASSERT_GE(row, 0);
    s->send_literal(click(row + 3, col + 2) + click(row + 3, col + 2, true));  // in its thumbnail
    ASSERT_TRUE(s->wait_until([&](const std::string&) { return selected("Three"); })) << s->screen();
    // The wheel: a row of tiles at a time.
    s->send_literal("\x1b[<64;1;1M");
    ASSERT_TRUE(s->wait_until([&](const std::string&) { return selected("One"); })) << s->screen();
    s->send_literal("\x1b[<65;1;1M");
    ASSERT_TRUE(s->wait_until([&](const std::string&) { return selected("Three"); })) << s->screen();
    // A double click opens the full view.
    const auto [trow, tcol] = where("Two");
    s->send_literal(click(trow, tcol) + click(trow, tcol, true) + click(trow, tcol) + click(trow, tcol, true));
    ASSERT_TRUE(s->wait_for_text("Two  [00000000]")) << s->screen();
    s->send_keys({"Escape"});
    ASSERT_TRUE(s->wait_until([&](const std::string&) { return selected("Two"); })) << s->screen();
    // Without the mouse the terminal keeps it: a report is then no command.
    s->send_keys({"q"});
    ASSERT_EQ(s->wait_for_exit(), 0);
    auto plain = watch("--no-mouse room.men");
    ASSERT_TRUE(plain->wait_for_text("3 stations, 3 answering")) << plain->screen();
    EXPECT_EQ(plain->tmux("display-message -p '#{mouse_any_flag}'"), "0\n");
}

TEST_F(Room, HeadingsOverEachMenuAndTheFilterByState) {
    watchtest::fake_station desk, lab;
    write_file(dir / "room.men", "Desk{" + desk.address() + "}\nThe lab{m lab.men}\n");
    write_file(dir / "room.DEF", "order=0\nx1=5\ny1=5\ntextwidth=30\nitems=4\ntitle=Front office\n");
    write_file(dir / "lab.men", "Lab PC{" + lab.address() + "}\nGone{[00000000] [7F0000010001]}\n");
    write_file(dir / "lab.DEF", "order=0\nx1=5\ny1=5\ntextwidth=30\nitems=4\ntitle=Lab 114\n");
    auto s = watch("room.men");
    ASSERT_TRUE(s->wait_until([](const std::string& t) { return has(t, "silent") && has(t, "2 answering"); }))
        << s->screen();
    std::string t = s->screen();
    EXPECT_EQ(row_text(t, 0).rfind("Front office", 0), 0u) << t;
    EXPECT_EQ(row_text(t, 1).rfind("Desk", 0), 0u) << t;
    EXPECT_NE(t.find("Lab 114"), std::string::npos) << t;
    EXPECT_LT(t.find("Lab 114"), t.find("Lab PC")) << t;

    struct Step {
        std::vector<std::string> keys;
        std::vector<std::string> shown, hidden;
        std::string bottom;
    } steps[] = {
        {{"f"}, {"Desk", "Lab PC"}, {"Gone"}, "(answering)"},
        {{"f"}, {"Gone"}, {"Desk", "Lab PC"}, "(silent)"},
        {{"Escape"}, {"Desk", "Lab PC", "Gone"}, {}, "3 stations"},
        {{"/", "l", "a", "b", "Enter"}, {"Lab PC"}, {"Desk", "Gone"}, "(\"lab\")"},
        {{"Escape"}, {"Desk", "Lab PC", "Gone"}, {}, "3 stations"},
        {{"s"}, {"Desk", "Lab PC", "Gone"}, {"Front office", "Lab 114"}, "Sorted by node"},
    };
    for (const Step& step : steps) {
        s->send_keys(step.keys);
        EXPECT_TRUE(s->wait_until([&](const std::string& screen) {
            const std::string bottom = row_text(screen, 39);
            for (const auto& n : step.shown)
                if (!has(screen, n + "\n") && !has(screen, n + " ")) return false;
            for (const auto& n : step.hidden)
                if (has(screen.substr(0, screen.rfind('\n', screen.size() - 2)), n)) return false;
            return has(bottom, step.bottom);
        })) << step.bottom << "\n" << s->screen();
    }
}

TEST_F(Room, ChoicesMadeWhileRunningAreThereAtTheNextStartUnlessGivenForIt) {
    watchtest::fake_station desk, lab;
    write_file(dir / "room.men", "Desk{" + desk.address() + "}\nThe lab{m lab.men}\n");
    write_file(dir / "room.DEF", "order=0\nx1=5\ny1=5\ntextwidth=30\nitems=4\ntitle=Front office\n");
    write_file(dir / "lab.men", "Lab PC{" + lab.address() + "}\nGone{[00000000] [7F0000010001]}\n");
    const std::string config = "bell = true\n";
    fs::create_directories(dir / "config" / "kestro");
    write_file(dir / "config" / "kestro" / "watch.conf", config);
    const fs::path state = dir / "state" / "kestro" / "watch.state";
    const auto bottom_has = [](const std::string& words) {
        return [words](const std::string& screen) { return has(row_text(screen, 39), words); };
    };
    const auto leave = [](tmux_session& s) {
        s.send_keys({"q"});
        EXPECT_EQ(s.wait_for_exit(), 0) << s.screen();
    };
    {
        auto s = watch("room.men");
        ASSERT_TRUE(s->wait_until(bottom_has("3 stations"))) << s->screen();
        s->send_keys({"s"});
        ASSERT_TRUE(s->wait_until(bottom_has("Sorted by node"))) << s->screen();
        s->send_keys({"f"});
        ASSERT_TRUE(s->wait_until(bottom_has("(answering)"))) << s->screen();
        leave(*s);
    }
    const std::string remembered = read_file(state);
    EXPECT_NE(remembered.find("sort = node"), std::string::npos) << remembered;
    EXPECT_NE(remembered.find("filter = answering"), std::string::npos) << remembered;
    {
        auto s = watch("room.men");  // as left: by node (no headings), the answering ones
        EXPECT_TRUE(s->wait_until([&](const std::string& t) {
            return bottom_has("(answering)")(t) && has(t, "Lab PC") && !has(row_text(t, 0), "Front office");
        })) << s->screen();
        leave(*s);
    }
    {
        auto s = watch("--sort menu room.men");  // the command line wins for this run
        EXPECT_TRUE(s->wait_until([&](const std::string& t) {
            return bottom_has("(answering)")(t) && has(row_text(t, 0), "Front office");
        })) << s->screen();
        leave(*s);
    }
    EXPECT_EQ(read_file(state), remembered) << "what was given for one run is not remembered over the choice";
    EXPECT_EQ(read_file(dir / "config" / "kestro" / "watch.conf"), config) << "the configuration is never written";

    write_file(state, "sort = sideways\n");
    auto s = watch("room.men");
    ASSERT_TRUE(s->wait_until(bottom_has("3 stations"))) << s->screen();
    EXPECT_TRUE(has(row_text(s->screen(), 0), "Front office")) << "started without the damaged file's choices";
    leave(*s);
    const std::string after = s->screen();
    EXPECT_NE(after.find("are damaged (line 1): started without them"), std::string::npos) << after;
}

TEST_F(Room, MarkedStationsRebootAfterOneConfirmationThatCountsThem) {
    auto a = agent({"--demo", "--reboot-command", "touch " + (dir / "a-rebooted").string()});
    auto b = agent({"--demo", "--reboot-command", "touch " + (dir / "b-rebooted").string()});
    auto c = agent({"--demo", "--reboot-command", "touch " + (dir / "c-rebooted").string()});
    write_file(dir / "room.men", "Alpha{" + a->first_line() + "}\nBravo{" + b->first_line() + "}\nCharlie{" +
                                     c->first_line() + "}\n");
    auto s = watch("room.men", 120, 40, true);
    ASSERT_TRUE(s->wait_for_text("3 stations, 3 answering")) << s->screen();
    s->send_keys({"A"});
    // Marks that cannot be missed: a sign before the name, a colour of their own, a count.
    ASSERT_TRUE(s->wait_until([](const std::string& t) {
        return has(t, "■ Alpha") && has(t, "■ Bravo") && has(t, "■ Charlie") && has(t, "3 marked");
    })) << s->screen();
    const auto grid = testsupport::parse_cells(s->screen_with_attributes());
    const auto [row, col] = testsupport::find_text(grid, "Bravo");
    ASSERT_GE(row, 0);
    EXPECT_TRUE(testsupport::is_pc_colour(testsupport::cell_at(grid, row, col).bg, 14));
    // One unmarked, then the reboot names how many.
    s->send_keys({"End", "m"});
    ASSERT_TRUE(s->wait_for_text("2 marked")) << s->screen();
    s->send_keys({"R"});
    ASSERT_TRUE(s->wait_for_text("Reboot the 2 marked stations? y reboots all 2")) << s->screen();
    s->send_keys({"y"});
    EXPECT_TRUE(s->wait_until([&](const std::string&) {
        return fs::exists(dir / "a-rebooted") && fs::exists(dir / "b-rebooted");
    })) << s->screen();
    EXPECT_FALSE(fs::exists(dir / "c-rebooted"));
    s->send_keys({"c"});
    EXPECT_TRUE(s->wait_until([](const std::string& t) {
        return !has(t, "■ Alpha") && !has(t, "■ Bravo") && !has(t, "marked  ");
    })) << s->screen();
}

TEST_F(Room, AStationThatGoesSilentRingsTheBellAndIsLogged) {
    watchtest::fake_station st;
    write_file(dir / "room.men", "Desk 4{" + st.address() + "}\n");
    const fs::path log = dir / "states.log";
    auto s = watch("--bell --log " + log.string() + " room.men");
    s->tmux("pipe-pane -o " + testsupport::shell_quote("cat > " + (dir / "out").string()));
    ASSERT_TRUE(s->wait_for_text("1 station, 1 answering")) << s->screen();
    st.set_silent(true);
    ASSERT_TRUE(s->wait_for_text("silent")) << s->screen();
    EXPECT_TRUE(s->wait_until([&](const std::string&) { return has(read_file(dir / "out"), "\a"); }));
    st.set_silent(false);
    ASSERT_TRUE(s->wait_for_text("1 station, 1 answering")) << s->screen();
    const std::string lines = read_file(log);
    EXPECT_NE(lines.find("answering  was waiting     Desk 4  [00000000] [7F000001"), std::string::npos) << lines;
    EXPECT_NE(lines.find("silent     was answering   Desk 4"), std::string::npos) << lines;
    EXPECT_NE(lines.find("answering  was silent      Desk 4"), std::string::npos) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
}

TEST_F(Room, EveryViewAt80x25) {
    watchtest::fake_station st;
    auto s = watch_a_screen_of_25_rows(st, 80, 25);
    ASSERT_TRUE(s->wait_for_text("1 station, 1 answering")) << s->screen();
    EXPECT_TRUE(has(row_text(s->screen(), 24), "? keys")) << s->screen();
    // The full view: every row of the station's screen; the status over the last for a while.
    s->send_keys({"Enter"});
    ASSERT_TRUE(s->wait_until([](const std::string& t) {
        return has(row_text(t, 0), "C:\\> TOP LINE") && has(row_text(t, 24), "Desk  ");
    })) << s->screen();
    ASSERT_TRUE(s->wait_until([](const std::string& t) { return has(row_text(t, 24), "BOTTOM LINE"); }))
        << s->screen();
    EXPECT_NE(s->tmux("display-message -p '#{pane_title}'").find("Desk - Desk  "), std::string::npos);
    s->send_keys({"i"});
    ASSERT_TRUE(s->wait_until([](const std::string& t) { return has(row_text(t, 24), "round trip"); })) << s->screen();
    s->send_keys({"?"});
    ASSERT_TRUE(s->wait_for_text("any key goes back")) << s->screen();
    s->send_keys({"x", "Escape"});  // alone: Escape and a key at once are Alt and the key
    ASSERT_TRUE(s->wait_for_text("1 station, 1 answering")) << s->screen();
    s->send_keys({"?"});
    ASSERT_TRUE(s->wait_until([](const std::string& t) {
        return has(t, "Commands and control need an identity") && has(row_text(t, 24), "any key goes back");
    })) << s->screen();
    s->send_keys({"x", "l"});
    ASSERT_TRUE(s->wait_until([](const std::string& t) {
        return has(row_text(t, 0), "Name") && has(t, "Filter:") && has(row_text(t, 24), "? keys");
    })) << s->screen();
}

// Larger and smaller terminals, each view: the bottom line keeps its keys' help, the full view
// has the station's first and last rows and the status line below them (at 80x24, too small for
// the station's 25 rows, it says so as the console does).
TEST_F(Room, EveryViewAtEverySize) {
    watchtest::fake_station st;
    auto s = watch_a_screen_of_25_rows(st, 80, 24);
    ASSERT_TRUE(s->wait_for_text("1 station, 1 answering")) << s->screen();
    struct Size {
        int columns, rows;
        bool station_fits;
    } sizes[] = {{80, 24, false}, {132, 43, true}, {200, 60, true}, {100, 26, true}};
    for (const Size& z : sizes) {
        SCOPED_TRACE(std::to_string(z.columns) + "x" + std::to_string(z.rows));
        s->resize(z.columns, z.rows);
        const int last = z.rows - 1;
        ASSERT_TRUE(s->wait_until([&](const std::string& t) {
            return has(row_text(t, last), "answering") && has(row_text(t, last), "? keys");
        })) << s->screen();
        s->send_keys({"Enter"});
        ASSERT_TRUE(s->wait_until([&](const std::string& t) {
            if (!z.station_fits) return has(t, "too small");
            return has(t, "C:\\> TOP LINE") && has(t, "BOTTOM LINE") && has(row_text(t, last), "Desk  [00000000]") &&
                   has(row_text(t, last), "? keys");
        })) << s->screen();
        s->send_keys({"Escape"});
        ASSERT_TRUE(s->wait_until([&](const std::string& t) { return has(row_text(t, last), "answering"); })) << s->screen();
        s->send_keys({"?"});
        ASSERT_TRUE(s->wait_until([&](const std::string& t) {
            return has(row_text(t, last), "any key goes back") && (z.rows < 25 || has(t, "Commands and control"));
        })) << s->screen();
        s->send_keys({"x", "l"});
        ASSERT_TRUE(s->wait_until([&](const std::string& t) {
            return has(row_text(t, 0), "Name") && has(row_text(t, last), "? keys");
        })) << s->screen();
        s->send_keys({"Tab"});
    }
}

TEST_F(Room, NothingFromAMenuFileReachesTheTerminalAsAControlCode) {
    // A planted sub-menu name that would write the clipboard (OSC 52) and clear the screen.
    const std::string planted = "missing\x1b]52;c;UFdORUQK\a\x1b[2J.men";
    watchtest::fake_station st;
    write_file(dir / "room.men", "Desk\x1b]2;owned\a{" + st.address() + "}\nTrap{m " + planted + "}\n");
    // Standard error: the problem line before the full screen starts (no terminal: it ends there).
    const fs::path err = dir / "stderr";
    const std::string command = "cd " + dir.string() + " && IPX_ADDRESS=127.0.0.1 XDG_CONFIG_HOME=" +
                                (dir / "config").string() + " XDG_STATE_HOME=" + (dir / "state").string() + " " + bin_dir + "/kestro-watch room.men </dev/null >/dev/null 2>" +
                                err.string();
    EXPECT_NE(std::system(command.c_str()), 0);
    const std::string said = read_file(err);
    EXPECT_NE(said.find("No such menu file: missing←]52;c;UFdORUQK•←[2J.men"), std::string::npos) << said;
    for (const char c : said) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
    // The title and the screen: the name's codes drawn as the PC draws them.
    auto s = watch("room.men");
    s->tmux("pipe-pane -o " + testsupport::shell_quote("cat > " + (dir / "out").string()));
    ASSERT_TRUE(s->wait_for_text("Desk←]2;owned•")) << s->screen();
    EXPECT_TRUE(s->wait_for_text("No such menu file: missing←]52;c;UFdORUQK•←[2J.men")) << s->screen() << read_file(dir / "out");
    s->send_keys({"Enter"});
    ASSERT_TRUE(s->wait_until([&](const std::string&) {
        return s->tmux("display-message -p '#{pane_title}'").find("Desk←]2;owned•") != std::string::npos;
    })) << s->tmux("display-message -p '#{pane_title}'");
    const std::string out = read_file(dir / "out");
    EXPECT_EQ(out.find("\x1b]2;owned"), std::string::npos);
    EXPECT_EQ(out.find("\x1b]52"), std::string::npos);
}

}  // namespace
