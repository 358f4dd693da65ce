// Terminal capabilities from TERM, COLORTERM and terminfo.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "term/profile.hpp"

namespace term {
namespace {

TEST(Profile, KnownTerminals) {
    struct {
        const char* term;
        const char* colorterm;
        bool force16;
        colour_depth depth;
        cursor_shape_control shape;
        bool alternate, fallback;
    } const cases[] = {
        {"xterm-256color", nullptr, false, colour_depth::ansi16, cursor_shape_control::decscusr, true, false},
        {"xterm-256color", "truecolor", false, colour_depth::truecolour, cursor_shape_control::decscusr, true, false},
        {"xterm-256color", "truecolor", true, colour_depth::ansi16, cursor_shape_control::decscusr, true, false},
        {"tmux-256color", "24bit", false, colour_depth::truecolour, cursor_shape_control::decscusr, true, false},
        {"screen", nullptr, false, colour_depth::ansi8, cursor_shape_control::decscusr, true, false},
        {"linux", nullptr, false, colour_depth::ansi8, cursor_shape_control::linux_vt, false, false},
        {"no-such-terminal", nullptr, false, colour_depth::ansi8, cursor_shape_control::decscusr, true, true},
        {nullptr, nullptr, false, colour_depth::ansi8, cursor_shape_control::decscusr, true, true},
    };
    for (const auto& c : cases) {
        const terminal_profile p = profile_for(c.term, c.colorterm, c.force16);
        const std::string name = c.term ? c.term : "(unset)";
        EXPECT_TRUE(p.usable) << name;
        EXPECT_EQ(p.depth, c.depth) << name;
        EXPECT_EQ(p.shape, c.shape) << name;
        EXPECT_EQ(p.alternate_screen, c.alternate) << name;
        EXPECT_EQ(p.fallback, c.fallback) << name;
        EXPECT_FALSE(p.keypad_on.empty()) << name;
    }
}

// The colour count from terminfo decides between 8 and 16 colours: entries made for the test
// (compiled with tic) with 8, 16 and 256 colours.
TEST(Profile, ColourCountFromTerminfo) {
    const auto dir = std::filesystem::temp_directory_path() / ("kestro-terminfo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream source(dir / "entries.src");
        for (int colours : {8, 16, 256})
            source << "kestro-test-" << colours << "|made for a test,\n\tcolors#" << colours
                   << ", cup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[2J,\n";
    }
    if (std::system(("tic -x -o " + dir.string() + " " + (dir / "entries.src").string() + " 2>/dev/null").c_str()) != 0) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "tic (ncurses-bin) cannot compile the test entries";
    }
    const char* saved = std::getenv("TERMINFO");
    const std::string saved_value = saved ? saved : "";
    ::setenv("TERMINFO", dir.c_str(), 1);
    struct {
        const char* term;
        colour_depth depth;
    } const cases[] = {{"kestro-test-8", colour_depth::ansi8},
                       {"kestro-test-16", colour_depth::ansi16},
                       {"kestro-test-256", colour_depth::ansi16}};
    for (const auto& c : cases) {
        const terminal_profile p = profile_for(c.term, nullptr, false);
        EXPECT_FALSE(p.fallback) << c.term << ": the entry was found";
        EXPECT_EQ(p.depth, c.depth) << c.term;
    }
    if (saved) ::setenv("TERMINFO", saved_value.c_str(), 1);
    else ::unsetenv("TERMINFO");
    std::filesystem::remove_all(dir);
}

// The shorter output forms come from the terminal's description: a terminal is never sent a
// form it does not list, nor erases in colour without background colour erase.
TEST(Profile, OutputFormsFollowTheDescription) {
    struct {
        const char* term;
        bool multiplexed;
        bool bce, ech, rep, rep_any;
    } const cases[] = {
        {"xterm-256color", false, true, true, true, true},
        {"xterm-256color", true, true, true, true, false},  // tmux or screen set to xterm's type
        {"linux", false, true, true, false, false},
        {"tmux-256color", true, false, false, false, false},
        {"screen", true, false, false, false, false},
        {"vt100", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const output_capabilities o = profile_for(c.term, nullptr, false, c.multiplexed).output;
        EXPECT_EQ(o.background_colour_erase, c.bce) << c.term;
        EXPECT_EQ(o.erase_chars, c.ech) << c.term;
        EXPECT_EQ(o.repeat_char, c.rep) << c.term;
        EXPECT_EQ(o.repeat_any_char, c.rep_any) << c.term << (c.multiplexed ? " multiplexed" : "");
    }
}

TEST(Profile, ATerminalThatCannotPlaceTheCursorIsRefused) {
    EXPECT_FALSE(profile_for("dumb", nullptr, false).usable);
}

}  // namespace
}  // namespace term
