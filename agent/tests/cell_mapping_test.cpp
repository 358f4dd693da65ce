// Unicode back to code page 437, and terminal colours to the PC's.
#include "agent/cell_mapping.hpp"

#include <gtest/gtest.h>

namespace agent {
namespace {

TEST(CellMapping, UnicodeToCodePage437) {
    struct char_case {
        char32_t unicode;
        std::uint8_t cp437;
    };
    for (const char_case c : {
             char_case{U'A', 'A'}, {U' ', ' '}, {U'~', '~'}, {0, ' '},
             {U'é', 0x82}, {U'Ç', 0x80}, {U'ÿ', 0x98}, {U'£', 0x9C}, {U'ß', 0xE1}, {U'µ', 0xE6},  // exact
             {U'─', 0xC4}, {U'│', 0xB3}, {U'┌', 0xDA}, {U'╬', 0xCE}, {U'█', 0xDB}, {U'░', 0xB0},
             {U'☺', 0x01}, {U'♥', 0x03}, {U'•', 0x07}, {U'⌂', 0x7F}, {U'α', 0xE0}, {U'π', 0xE3},
             {U'≥', 0xF2}, {U'√', 0xFB}, {U'■', 0xFE}, {0x00A0, 0xFF},
             {U'╭', 0xDA}, {U'╮', 0xBF}, {U'╯', 0xD9}, {U'╰', 0xC0},  // rounded corners: square ones
             {U'━', 0xC4}, {U'┃', 0xB3}, {U'┏', 0xDA}, {U'╋', 0xC5},  // heavy lines: light ones
             {U'‘', '\''}, {U'’', '\''}, {U'“', '"'}, {U'”', '"'}, {U'–', '-'}, {U'—', '-'},
             {U'À', 'A'}, {U'Õ', 'O'}, {U'ý', 'y'}, {U'×', 'x'}, {U'▁', 0xDC}, {U'▎', 0xDD},
             {U'▶', 0x10}, {U'✓', 0xFB},
             {U'€', 'E'}, {U'▽', 0x1F}, {U'△', 0x1E}, {U'⣿', 0xDB},       // near glyphs
             {U'中', '?'}, {0x1F600, '?'},  // nothing like them
         }) {
        EXPECT_EQ(cp437_of(c.unicode), c.cp437) << "U+" << std::hex << static_cast<unsigned>(c.unicode);
    }
}

TEST(CellMapping, AnsiColourNumbersToPcColours) {
    // ANSI: black red green yellow blue magenta cyan white; PC: black blue green cyan red
    // magenta brown light-grey.
    const std::uint8_t expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int ansi = 0; ansi < 16; ++ansi) EXPECT_EQ(pc_colour_of_ansi(ansi), expected[ansi]) << ansi;
}

TEST(CellMapping, NearestPcColours) {
    struct colour_case {
        pc::rgb colour;
        bool background;
        std::uint8_t pc;
    };
    for (const colour_case c : {
             colour_case{{0, 0, 0}, false, 0}, {{255, 255, 255}, false, 15}, {{170, 85, 0}, false, 6},
             {{200, 0, 0}, false, 4}, {{255, 60, 60}, false, 12}, {{0, 0, 238}, false, 1},
             {{100, 100, 100}, false, 8}, {{180, 180, 180}, false, 7}, {{255, 255, 0}, false, 14},
             {{255, 255, 255}, true, 7},  // a background has only the dark eight
             {{255, 60, 60}, true, 4}, {{30, 30, 30}, true, 0},
         }) {
        EXPECT_EQ(nearest_pc_colour(c.colour, c.background), c.pc)
            << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b) << (c.background ? " bg" : "");
    }
}

TEST(CellMapping, XtermPaletteEntries) {
    EXPECT_EQ(xterm_colour(196), (pc::rgb{255, 0, 0}));
    EXPECT_EQ(xterm_colour(21), (pc::rgb{0, 0, 255}));
    EXPECT_EQ(xterm_colour(16), (pc::rgb{0, 0, 0}));
    EXPECT_EQ(xterm_colour(231), (pc::rgb{255, 255, 255}));
    EXPECT_EQ(xterm_colour(232), (pc::rgb{8, 8, 8}));
    EXPECT_EQ(xterm_colour(255), (pc::rgb{238, 238, 238}));
    EXPECT_EQ(nearest_pc_colour(xterm_colour(196), false), 12);
    EXPECT_EQ(nearest_pc_colour(xterm_colour(28), false), 2);
}

TEST(CellMapping, AttributeBytes) {
    EXPECT_EQ(pc_attribute(15, 1, false), 0x1F);
    EXPECT_EQ(pc_attribute(14, 6, false), 0x6E);
    EXPECT_EQ(pc_attribute(7, 12, false), 0x47);  // bright background: its dark half
    EXPECT_EQ(pc_attribute(4, 0, true), 0x84);
}

}  // namespace
}  // namespace agent
