// The box a station shows over its screen, and keeping it on top of a screen that others write
// to: laid out as a literal, kept over writes, taken away leaving what was written meanwhile.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "agent/cell_overlay.hpp"
#include "agent/cover_box.hpp"
#include "agent/vcsa.hpp"

namespace agent {
namespace {

// A box's characters, a row a line, with the frame's glyphs as ASCII.
std::string picture(const box& b) {
    std::string out;
    for (int row = 0; row < b.height; ++row) {
        for (int column = 0; column < b.width; ++column) {
            const std::uint8_t c = b.at(column, row).character;
            out += c == 0xC9 || c == 0xBB || c == 0xC8 || c == 0xBC ? '+' : c == 0xCD ? '=' : c == 0xBA ? '|' : static_cast<char>(c);
        }
        out += '\n';
    }
    return out;
}

TEST(CoverBox, AMessageIsFramedCentredWithItsTitleAndTheKeyToPress) {
    const box b = lay_out({cover::kind::message, {"Lunch is at noon.", "Save your work."}, true}, 80, 25, false);
    EXPECT_EQ(picture(b),
              "+===== Message =====+\n"
              "|                   |\n"
              "| Lunch is at noon. |\n"
              "| Save your work.   |\n"
              "|                   |\n"
              "|   Press any key   |\n"
              "+===================+\n");
    EXPECT_EQ(b.left, (80 - 21) / 2);
    EXPECT_EQ(b.top, (25 - 7) / 2);
    EXPECT_EQ(b.at(2, 2).attribute, 0x1F);
    EXPECT_EQ(b.at(0, 0).attribute, 0x1F);
}

TEST(CoverBox, TheFormsOfEachScreen) {
    struct sample {
        const char* what;
        cover c;
        int columns;
        bool monochrome;
        int width, height;
        std::uint8_t text_attribute;
    };
    const std::string sixty(60, 'x');
    const sample samples[] = {
        // A lock without a text says the station's own notice, in white on red, with no key to press.
        {"lock", {cover::kind::lock, {}, false}, 80, false, 48, 5, 0x4F},
        {"monochrome", {cover::kind::lock, {}, false}, 80, true, 48, 5, 0x70},
        // 60 characters fit an 80-column screen; a 40-column one wraps them onto two rows.
        {"80 columns", {cover::kind::message, {sixty}, false}, 80, false, 64, 5, 0x1F},
        {"40 columns", {cover::kind::message, {sixty}, false}, 40, false, 40, 6, 0x1F},
    };
    for (const sample& s : samples) {
        const box b = lay_out(s.c, s.columns, 25, s.monochrome);
        EXPECT_EQ(b.width, s.width) << s.what;
        EXPECT_EQ(b.height, s.height) << s.what;
        EXPECT_EQ(b.at(2, 2).attribute, s.text_attribute) << s.what;
        EXPECT_GE(b.left, 0) << s.what;
        EXPECT_LE(b.left + b.width, s.columns) << s.what;
    }
    const box words = lay_out({cover::kind::message, {"one two three four five six seven eight nine ten eleven"}, false}, 40, 25, false);
    EXPECT_NE(picture(words).find("| one two three four five six seven |\n| eight nine ten eleven"), std::string::npos)
        << "broken at a blank:\n"
        << picture(words);
}

// A screen of cells standing in for display memory or a console.
class grid final : public cell_surface {
public:
    grid(int columns, int rows) : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {
        for (std::size_t i = 0; i < cells_.size(); ++i) cells_[i] = {static_cast<std::uint8_t>('a' + i % 26), 0x07};
    }
    int columns() const override { return columns_; }
    int rows() const override { return rows_; }
    cell get(int column, int row) const override { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }
    void put(int column, int row, cell c) override { cells_[static_cast<std::size_t>(row * columns_ + column)] = c; }
    void become(int columns, int rows) {
        columns_ = columns;
        rows_ = rows;
        cells_.assign(static_cast<std::size_t>(std::max(0, columns * rows)), cell{'g', 0x07});
    }
private:
    int columns_, rows_;

public:
    std::vector<cell> cells_;
};

TEST(CellOverlay, WhatIsWrittenUnderTheBoxStaysWhenItGoesAndTheRestComesBackExactly) {
    grid screen(80, 25);
    const std::vector<cell> before = screen.cells_;
    const cover message{cover::kind::message, {"Hello"}, false};
    const box b = lay_out(message, 80, 25, false);
    cell_overlay overlay;
    overlay.show(message, screen);
    EXPECT_EQ(screen.get(b.left + 2, b.top + 2).character, 'H');
    EXPECT_EQ(screen.get(0, 0), before[0]) << "outside the box nothing changes";

    // A program writes a cell under the box and one beside it: the box goes over the first again.
    screen.put(b.left + 3, b.top + 2, {'Z', 0x02});
    screen.put(0, 0, {'Y', 0x02});
    overlay.keep(screen);
    EXPECT_EQ(screen.get(b.left + 3, b.top + 2).character, 'e');

    overlay.show(std::nullopt, screen);
    std::vector<cell> expected = before;
    expected[static_cast<std::size_t>((b.top + 2) * 80 + b.left + 3)] = {'Z', 0x02};
    expected[0] = {'Y', 0x02};
    EXPECT_EQ(screen.cells_, expected);
    EXPECT_FALSE(overlay.showing());
}

TEST(CellOverlay, ANewBoxReplacesTheOldAndAScreenWithoutTextHasNone) {
    grid screen(80, 25);
    const std::vector<cell> before = screen.cells_;
    cell_overlay overlay;
    overlay.show(cover{cover::kind::message, {"A much longer first message than the second"}, false}, screen);
    overlay.show(cover{cover::kind::lock, {}, false}, screen);
    overlay.show(std::nullopt, screen);
    EXPECT_EQ(screen.cells_, before) << "two boxes, one after the other, leave nothing behind";

    overlay.show(cover{cover::kind::message, {"x"}, false}, screen);
    screen.become(0, 0);  // a graphics mode: nothing of ours is there, nothing is drawn
    overlay.keep(screen);
    EXPECT_FALSE(overlay.showing());
    screen.become(40, 25);  // text again: the box comes back, laid out for 40 columns
    overlay.keep(screen);
    EXPECT_TRUE(overlay.showing());
    overlay.show(std::nullopt, screen);
    EXPECT_EQ(screen.cells_, std::vector<cell>(40 * 25, cell{'g', 0x07}));
}

TEST(CellOverlay, AVirtualConsolesCellsAreWrittenInPlaceAndPutBack) {
    // A file standing in for /dev/vcsaN: the header (rows, columns, cursor), then the cells.
    const std::string path = (std::filesystem::temp_directory_path() / ("kestro_vcsa_" + std::to_string(::getpid()))).string();
    std::string image = {25, 80, 3, 4};
    for (int i = 0; i < 2000; ++i) image += {static_cast<char>('a' + i % 26), 0x07};
    std::ofstream(path, std::ios::binary) << image;
    const auto read_back = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string error;
    auto console = vcsa_console::open_image(path, error);
    ASSERT_TRUE(console) << error;
    ASSERT_TRUE(console->writable());
    vcsa_console::cells cells(*console);
    cell_overlay overlay;
    ASSERT_TRUE(cells.load());
    overlay.show(cover{cover::kind::message, {"On the console"}, false}, cells);
    cells.store();
    const std::string shown = read_back();
    EXPECT_NE(shown.find("O\x1F" "n\x1F" " \x1F" "t\x1F"), std::string::npos) << "drawn into the console's cells";
    EXPECT_EQ(shown.substr(0, 4), image.substr(0, 4)) << "the header is the kernel's";
    ASSERT_TRUE(cells.load());
    overlay.show(std::nullopt, cells);
    cells.store();
    EXPECT_EQ(read_back(), image);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace agent
