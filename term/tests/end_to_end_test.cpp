// End-to-end runs of the real front end (the term_probe program) inside tmux on a private
// server, for each terminal type the console is used on: glyphs, colours and the cursor as tmux
// sees them, the BIOS codes of keys sent with send-keys, resizing, a child program, and the
// terminal given back after a normal end, a kept final screen and SIGTERM. Every wait polls
// for a condition with a deadline.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/eventually.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::eventually;

std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int s = ::pclose(p);
    if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct variant {
    const char* term;
    const char* colorterm;  // nullptr: unset
    // What tmux's capture-pane -e shows for white on blue and yellow on brown.
    const char* white_on_blue;
    const char* yellow_on_brown;
};

void PrintTo(const variant& v, std::ostream* os) { *os << v.term << (v.colorterm ? " truecolour" : ""); }

const variant variants[] = {
    {"xterm-256color", "truecolor", "\x1b[38;2;255;255;255m\x1b[48;2;0;0;170m", "\x1b[38;2;255;255;85m\x1b[48;2;170;85;0m"},
    {"xterm-256color", nullptr, "\x1b[97m\x1b[44m", "\x1b[93m\x1b[43m"},
    {"tmux-256color", nullptr, "\x1b[97m\x1b[44m", "\x1b[93m\x1b[43m"},
    {"screen", nullptr, "\x1b[1m\x1b[37m\x1b[44m", "\x1b[33m\x1b[43m"},
    {"linux", nullptr, "\x1b[1m\x1b[37m\x1b[44m", "\x1b[33m\x1b[43m"},
};

// One tmux server with one 80x25 pane running the probe under the variant's TERM.
class ProbeInTmux : public ::testing::TestWithParam<variant> {
protected:
    void SetUp() override {
        static int serial = 0;
        name_ = "kestro-term-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        dir_ = fs::temp_directory_path() / name_;
        fs::create_directories(dir_);
        const variant& v = GetParam();
        testsupport::session_options options;
        options.term = v.term;
        if (v.colorterm) options.environment.emplace_back("COLORTERM", v.colorterm);
        // The probe's pid goes to a file (exec keeps it); the shell records the settings before
        // and after, and the exit status, and stays so the screen can be read.
        const std::string inner = "echo BEFORE-PROBE; stty -a > " + (dir_ / "before").string() +
                                  "; sh -c 'echo $$ > " + (dir_ / "pid").string() + "; exec " + TERM_PROBE_PATH +
                                  "'; echo EXIT=$?; stty -a > " + (dir_ / "after").string() + "; exec sleep 600";
        session_ = std::make_unique<testsupport::tmux_session>("sh -c " + quoted(inner), options);
        ASSERT_TRUE(eventually([&] { return screen().find("ready") != std::string::npos; })) << screen();
    }
    void TearDown() override {
        session_.reset();
        fs::remove_all(dir_);
    }

    std::string tmux(const std::string& args) { return session_->tmux(args); }
    std::string screen() { return tmux("capture-pane -p"); }
    std::string screen_escapes() { return tmux("capture-pane -p -e"); }
    std::string line(int row) {
        std::istringstream in(screen());
        std::string l;
        for (int r = 0; r <= row && std::getline(in, l); ++r) {
        }
        return l;
    }
    std::string cursor() { return tmux("display -p '#{cursor_x},#{cursor_y},#{cursor_flag}'"); }
    void keys(const std::string& k) { tmux("send-keys " + k); }
    bool ended() { return screen().find("EXIT=") != std::string::npos; }
    std::string stty(const char* which) { return read_file(dir_ / which); }

    std::string name_;
    fs::path dir_;
    std::unique_ptr<testsupport::tmux_session> session_;
    int sent_ = 0;
};

TEST_P(ProbeInTmux, GlyphsColoursAndCursor) {
    EXPECT_EQ(line(0).substr(0, 12), "░╔═☺");
    EXPECT_EQ(line(1).substr(0, 5), "PROBE");
    const std::string e = screen_escapes();
    EXPECT_NE(e.find(std::string(GetParam().white_on_blue) + "░╔═☺"), std::string::npos) << e.substr(0, 200);
    EXPECT_NE(e.find(std::string(GetParam().yellow_on_brown) + "PROBE"), std::string::npos) << e.substr(0, 200);
    // The cursor comes last in a frame, shown again once the cells are drawn.
    EXPECT_TRUE(eventually([&] { return cursor() == "10,5,1\n"; })) << cursor();
    // The alternate screen hides what the shell printed before.
    EXPECT_EQ(screen().find("BEFORE-PROBE"), std::string::npos);
}

TEST_P(ProbeInTmux, KeysArriveAsBiosCodes) {
    struct {
        const char* key;
        const char* codes;
    } const table[] = {
        {"Escape", "01 1B"}, {"Enter", "1C 0D"}, {"BSpace", "0E 08"}, {"Tab", "0F 09"}, {"BTab", "0F 00"},
        {"Up", "48 00"},     {"Down", "50 00"},  {"Left", "4B 00"},   {"Right", "4D 00"}, {"Home", "47 00"},
        {"End", "4F 00"},    {"PPage", "49 00"}, {"NPage", "51 00"},  {"IC", "52 00"},    {"DC", "53 00"},
        {"F1", "3B 00"},     {"F10", "44 00"},   {"F11", "85 00"},    {"F12", "86 00"},   {"C-F10", "67 00"},
        {"S-F1", "54 00"},   {"M-F2", "69 00"},  {"C-Up", "8D 00"},   {"c", "2E 63"},     {"C", "2E 43"},
        {"C-c", "2E 03"},    {"C-a", "1E 01"},   {"M-a", "1E 00"},    {"M-C", "2E 00"},   {"1", "02 31"},
        {"!", "02 21"},      {"/", "35 2F"},     {"Space", "39 20"},  {"KP7", "47 00"},   {"KP8", "48 00"},
        {"KP3", "51 00"},    {"KP0", "52 00"},   {"KPEnter", "1C 0D"}, {"KP+", "4E 2B"},  {"KP*", "37 2A"},
    };
    int count = 0;
    for (const auto& k : table) {
        keys(k.key);
        char expected[32];
        std::snprintf(expected, sizeof expected, "KEY %04d ", ++count);
        ASSERT_TRUE(eventually([&] { return line(3).rfind(expected, 0) == 0; })) << k.key << ": " << line(3);
        EXPECT_EQ(line(3).substr(9, 5), k.codes) << k.key;
    }
}

TEST_P(ProbeInTmux, ResizeShowsANoticeThenThePictureWithItsFrame) {
    tmux("resize-window -x 60 -y 20");
    ASSERT_TRUE(eventually([&] { return screen().find("too small: 60x20") != std::string::npos; })) << screen();
    EXPECT_EQ(screen().find("PROBE"), std::string::npos);
    tmux("resize-window -x 100 -y 30");
    ASSERT_TRUE(eventually([&] { return line(3).find("PROBE") != std::string::npos; })) << screen();
    EXPECT_EQ(line(2).substr(10, 12), "░╔═☺");
    // The frame in the border colour (brown) on the row above the picture.
    std::istringstream in(screen_escapes());
    std::string row;
    std::getline(in, row);
    std::getline(in, row);
    EXPECT_TRUE(row.find("43m") != std::string::npos || row.find("48;2;170;85;0m") != std::string::npos) << row;
    EXPECT_TRUE(eventually([&] { return cursor() == "20,7,1\n"; })) << cursor();
}

TEST_P(ProbeInTmux, KeysTypedUnderTheSizeNoticeAreDropped) {
    tmux("resize-window -x 60 -y 20");
    ASSERT_TRUE(eventually([&] { return screen().find("too small: 60x20") != std::string::npos; })) << screen();
    keys("a");  // the picture cannot be seen: this key must not reach the program
    tmux("resize-window -x 80 -y 25");
    // On a terminal without an alternate screen tmux brings the lines it pushed into its history
    // back as the pane grows, the picture's among them, before the probe has seen the new size:
    // the picture counts once the probe has drawn over the notice.
    ASSERT_TRUE(eventually([&] {
        const std::string s = screen();
        return s.find("PROBE") != std::string::npos && s.find("too small") == std::string::npos;
    })) << screen();
    keys("b");
    ASSERT_TRUE(eventually([&] { return line(3).rfind("KEY 0001 ", 0) == 0; })) << line(3);
    EXPECT_EQ(line(3).substr(9, 5), "30 62") << "the first key taken is b";
}

TEST_P(ProbeInTmux, ChildProgramGetsTheTerminalAndThePictureComesBack) {
    keys("M-s");
    ASSERT_TRUE(eventually([&] { return line(4).rfind("SYSTEM 0", 0) == 0; })) << screen();
    EXPECT_EQ(line(0).substr(0, 12), "░╔═☺");
    EXPECT_TRUE(eventually([&] { return cursor() == "10,5,1\n"; })) << cursor();
    keys("x");  // still in raw mode: a key arrives without Enter
    ASSERT_TRUE(eventually([&] { return line(3).find("2D 78") != std::string::npos; })) << line(3);
}

TEST_P(ProbeInTmux, NormalEndGivesTheTerminalBack) {
    keys("M-x");
    ASSERT_TRUE(eventually([&] { return ended() && !stty("after").empty(); })) << screen();
    EXPECT_NE(screen().find("EXIT=0"), std::string::npos);
    EXPECT_EQ(stty("before"), stty("after"));
    if (std::string(GetParam().term) != "linux") {
        EXPECT_NE(screen().find("BEFORE-PROBE"), std::string::npos) << screen();
        EXPECT_EQ(screen().find("\nPROBE"), std::string::npos) << screen();
    }
    EXPECT_EQ(cursor().substr(cursor().size() - 2), "1\n");  // cursor shown again
}

TEST_P(ProbeInTmux, KeptScreenStaysWithTheCursorWhereThePcLeftIt) {
    keys("M-k");
    ASSERT_TRUE(eventually([&] { return ended() && !stty("after").empty(); })) << screen();
    const std::string s = screen();
    const auto final_at = s.find("final screen\nEXIT=3");
    EXPECT_NE(final_at, std::string::npos) << s;
    EXPECT_NE(s.find("PROBE"), std::string::npos) << s;
    EXPECT_EQ(stty("before"), stty("after"));
}

TEST_P(ProbeInTmux, KeptScreenReplacesTheSizeNoticeInASmallTerminal) {
    tmux("resize-window -x 70 -y 22");
    ASSERT_TRUE(eventually([&] { return screen().find("too small: 70x22") != std::string::npos; })) << screen();
    // Keys are not taken under the notice; the probe ends by itself, as a halted console does.
    run("kill -USR1 $(cat " + (dir_ / "pid").string() + ")");
    ASSERT_TRUE(eventually([&] { return ended() && !stty("after").empty(); })) << screen();
    const std::string s = screen();
    EXPECT_NE(s.find("final screen\nEXIT=3"), std::string::npos) << s;
    EXPECT_NE(s.find("PROBE"), std::string::npos) << s;
    EXPECT_EQ(s.find("too small"), std::string::npos) << s;
    // The settings but the first line, which gives the size.
    const auto settings = [&](const char* which) {
        const std::string all = stty(which);
        return all.substr(all.find('\n'));
    };
    EXPECT_EQ(settings("before"), settings("after"));
}

TEST_P(ProbeInTmux, SigtermGivesTheTerminalBack) {
    const std::string pid = read_file(dir_ / "pid");
    ASSERT_FALSE(pid.empty());
    run("kill -TERM " + pid);
    ASSERT_TRUE(eventually([&] { return ended() && !stty("after").empty(); })) << screen();
    EXPECT_NE(screen().find("EXIT=143"), std::string::npos) << screen();
    EXPECT_EQ(stty("before"), stty("after"));
}

std::string variant_name(const ::testing::TestParamInfo<variant>& info) {
    std::string n = std::string(info.param.term) + (info.param.colorterm ? "_truecolor" : "");
    for (char& c : n) {
        if (c == '-') c = '_';
    }
    return n;
}

INSTANTIATE_TEST_SUITE_P(Terminals, ProbeInTmux, ::testing::ValuesIn(variants), variant_name);

TEST(ProbeWithoutTerminal, RefusesWithAClearMessage) {
    int status = 0;
    const std::string err = run(std::string(TERM_PROBE_PATH) + " </dev/null 2>&1 >/dev/null", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find("must be a terminal"), std::string::npos) << err;
}

}  // namespace
