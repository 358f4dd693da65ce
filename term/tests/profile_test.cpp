// Terminal capabilities from TERM, COLORTERM and terminfo.
#include <gtest/gtest.h>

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

// The shorter output forms come from the terminal's description: a terminal is never sent a
// form it does not list, nor erases in colour without background colour erase.
TEST(Profile, OutputFormsFollowTheDescription) {
    struct {
        const char* term;
        bool bce, ech, rep;
    } const cases[] = {
        {"xterm-256color", true, true, true},
        {"linux", true, true, false},
        {"tmux-256color", false, false, false},
        {"screen", false, false, false},
        {"vt100", false, false, false},
    };
    for (const auto& c : cases) {
        const output_capabilities o = profile_for(c.term, nullptr, false).output;
        EXPECT_EQ(o.background_colour_erase, c.bce) << c.term;
        EXPECT_EQ(o.erase_chars, c.ech) << c.term;
        EXPECT_EQ(o.repeat_char, c.rep) << c.term;
    }
}

TEST(Profile, ATerminalThatCannotPlaceTheCursorIsRefused) {
    EXPECT_FALSE(profile_for("dumb", nullptr, false).usable);
}

}  // namespace
}  // namespace term
