// A terminal's output, kept by libvterm, seen as a PC mode 3 page.
#include "agent/terminal_screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pc/memory.hpp"
#include "pc/video_bios.hpp"

namespace agent {
namespace {

struct cell {
    std::uint8_t character, attribute;
    friend bool operator==(cell, cell) = default;
};
cell cell_at(int column, int row) {
    const auto offset = static_cast<std::uint16_t>((row * 80 + column) * 2);
    return {pc::peek(pc::colour_text_segment, offset), pc::peek(pc::colour_text_segment, static_cast<std::uint16_t>(offset + 1))};
}
std::string row_text(int row, int from, int count) {
    std::string s;
    for (int c = from; c < from + count; ++c) s += static_cast<char>(cell_at(c, row).character);
    return s;
}
std::ostream& operator<<(std::ostream& os, cell c) {
    return os << "'" << static_cast<int>(c.character) << "'/" << std::hex << static_cast<int>(c.attribute);
}

class TerminalScreen : public ::testing::Test {
protected:
    void SetUp() override {
        pc::reset_memory();
        pc::reset_video();
    }
    void show(std::string_view bytes) {
        screen.write(std::span<const char>(bytes.data(), bytes.size()));
        screen.paint();
    }
    terminal_screen screen;
};

TEST_F(TerminalScreen, TextAndColoursBecomePcCells) {
    show("plain \x1b[31mred\x1b[0m \x1b[1;32mbold\x1b[0m \x1b[44;33mon blue\x1b[0m \x1b[7mrev\x1b[0m "
         "\x1b[1mB\x1b[0m \x1b[5mblink\x1b[0m \x1b[91;104mhi\x1b[0m");
    struct expected_cell {
        int column;
        cell shown;
    };
    for (const expected_cell e : {
             expected_cell{0, {'p', 0x07}},   // default: light grey on black
             {6, {'r', 0x04}},                // ANSI red is PC red (4)
             {10, {'b', 0x0A}},               // bold green: light green
             {15, {'o', 0x16}},               // yellow (ANSI 3) is brown (6) on blue (1)
             {23, {'r', 0x70}},               // reverse: black on light grey
             {27, {'B', 0x0F}},               // bold default: white
             {29, {'b', 0x87}},               // blink bit
             {35, {'h', 0x1C}},               // bright red on bright blue: light red on blue
         }) {
        EXPECT_EQ(cell_at(e.column, 0), e.shown) << "column " << e.column;
    }
}

TEST_F(TerminalScreen, ColoursBeyondTheSixteenTakeTheNearest) {
    show("\x1b[38;5;196mA\x1b[38;2;0;0;200mB\x1b[48;5;22mC\x1b[0m\x1b[38;5;240mD");
    EXPECT_EQ(cell_at(0, 0).attribute, 0x0C);  // xterm 196, pure red: light red
    EXPECT_EQ(cell_at(1, 0).attribute, 0x01);  // a dark blue
    EXPECT_EQ(cell_at(2, 0).attribute, 0x21);  // a dark green background, the blue kept
    EXPECT_EQ(cell_at(3, 0).attribute, 0x08);  // a middle grey: dark grey
}

TEST_F(TerminalScreen, UnicodeIsMappedBackToCodePage437) {
    show("\xC3\xA9\xE2\x94\x80\xE2\x95\xAD\xE2\x96\x88\xE2\x82\xAC\xE4\xB8\xAD!");
    // é ─ ╭ █ € (its nearest glyph) and a wide character, which takes two cells.
    EXPECT_EQ(row_text(0, 0, 8), "\x82\xC4\xDA\xDB"
                                 "E? !");
}

TEST_F(TerminalScreen, CursorAndScrolling) {
    show("\x1b[10;20Hhere");
    EXPECT_EQ(row_text(9, 19, 4), "here");
    EXPECT_EQ(pc::cursor_column(), 23);
    EXPECT_EQ(pc::cursor_row(), 9);
    EXPECT_EQ(pc::current_mode(), 3);

    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "\r\nline " + std::to_string(i);
    show("\x1b[H\x1b[2J" + lines);
    EXPECT_EQ(row_text(24, 0, 7), "line 29");
    EXPECT_EQ(row_text(0, 0, 7), "line 5 ");
    EXPECT_EQ(pc::cursor_row(), 24);
}

TEST_F(TerminalScreen, QueriesAreAnsweredOnlyThroughTheSink) {
    std::string answered;
    screen.on_answer([&](std::span<const char> s) { answered.append(s.begin(), s.end()); });
    show("\x1b[5;7H\x1b[6n");  // where is the cursor?
    EXPECT_EQ(answered, "\x1b[5;7R");
}

TEST_F(TerminalScreen, PaintingWithoutNewOutputKeepsMemoryAsItIs) {
    show("abc");
    pc::poke(pc::colour_text_segment, 0, 'X');
    screen.paint();
    EXPECT_EQ(cell_at(0, 0).character, 'X');
    show("d");
    EXPECT_EQ(cell_at(0, 0).character, 'a');
}

}  // namespace
}  // namespace agent

namespace agent {
namespace {

std::vector<std::uint8_t> page_now() {
    std::vector<std::uint8_t> page(4000);
    for (std::uint16_t i = 0; i < page.size(); ++i) page[i] = pc::peek(pc::colour_text_segment, i);
    return page;
}

// Painting only what libvterm says changed, after each piece of output, leaves the page a whole
// paint of the same output makes: scrolling, clearing, the other screen, lines inserted and
// erased, colours.
TEST(TerminalScreenDamage, PaintingWhatChangedPieceByPieceEndsAsAWholePaint) {
    const std::vector<std::string_view> pieces{
        "first line\r\nsecond \x1b[31mred\x1b[0m\r\n",
        "\x1b[10;5Hmiddle",
        "\x1b[25;1Hbottom\r\nscrolled once\r\nand twice",
        "\x1b[3;1H\x1b[2Linserted above\x1b[5;1H\x1b[M",
        "\x1b[?1049halternate \x1b[44mscreen\x1b[0m",
        "\x1b[?1049l back on the first screen",
        "\x1b[12;1H\x1b[K\x1b[1;1H\x1b[1J",
        "\x1b[2J\x1b[Hcleared, then \x1b[7mreverse\x1b[0m",
    };
    for (std::size_t upto = 1; upto <= pieces.size(); ++upto) {
        pc::reset_memory();
        pc::reset_video();
        std::string whole;
        {
            terminal_screen piecewise;
            for (std::size_t i = 0; i < upto; ++i) {
                piecewise.write(std::span<const char>(pieces[i].data(), pieces[i].size()));
                piecewise.paint();
                whole += pieces[i];
            }
        }
        const std::vector<std::uint8_t> painted = page_now();
        pc::reset_memory();
        pc::reset_video();
        terminal_screen at_once;
        at_once.write(std::span<const char>(whole.data(), whole.size()));
        at_once.paint();
        EXPECT_EQ(painted, page_now()) << "after piece " << upto;
    }
}

}  // namespace
}  // namespace agent
