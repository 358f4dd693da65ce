// The two kinds of thumbnail: a picture (sixel, or block symbols in cells) made once and kept
// while the screen and the tile stay as they are, made again when either changes, and the text
// crop after the switch.
#include "watch/ui/thumbnails.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace watch;

screen_copy text_screen(std::uint64_t generation) {
    screen_copy copy;
    copy.valid = true;
    copy.mode = 0x03;
    copy.generation = generation;
    copy.bytes.assign(4000, 0);
    for (std::size_t i = 0; i < copy.bytes.size(); i += 2) copy.bytes[i] = 'A' + (i / 2) % 26, copy.bytes[i + 1] = 0x1E;
    return copy;
}

class Thumbnails : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        auto font = psf_font::load(default_font_file(), error);
        ASSERT_TRUE(font) << error;
        thumbnails.emplace(std::move(font));
    }
    std::vector<picture> draw(const screen_copy& copy, int rows = 6, int cols = 20) {
        std::vector<picture> pictures;
        g = term::grid(12, 40);
        thumbnails->draw(0, copy, g, 1, 2, rows, cols, pictures);
        return pictures;
    }
    std::optional<switchable_thumbnails> thumbnails;
    term::grid g;
};

TEST_F(Thumbnails, ASixelPictureIsKeptWhileTheScreenAndTheTileStay) {
    thumbnails->set_pixels(true, 10, 20);
    const auto first = draw(text_screen(1));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].row, 1);
    EXPECT_EQ(first[0].col, 2);
    EXPECT_FALSE(first[0].sixel.empty());
    EXPECT_TRUE(g.at(1, 2).image && g.at(6, 21).image) << "the cells under the picture";
    EXPECT_FALSE(g.at(7, 2).image || g.at(1, 22).image) << "nothing outside the tile";
    EXPECT_EQ(draw(text_screen(1))[0].sixel, first[0].sixel);
    EXPECT_NE(draw(text_screen(1), 6, 24)[0].sixel, first[0].sixel) << "a wider tile";
    screen_copy changed = text_screen(2);
    std::fill(changed.bytes.begin(), changed.bytes.begin() + 1000, std::uint8_t{0});  // its top rows cleared
    EXPECT_NE(draw(changed)[0].sixel, first[0].sixel) << "a new screen";
}

TEST_F(Thumbnails, WithoutSixelThePictureIsSymbolsInCellsAndTheSwitchGivesTheCrop) {
    thumbnails->set_pixels(false, 0, 0);
    // Automatic, the default: a text screen without sixel is the crop.
    EXPECT_EQ(thumbnails->kind(), thumbnail_choice::automatic);
    EXPECT_TRUE(draw(text_screen(1)).empty());
    EXPECT_EQ(g.at(1, 2).glyph, U'A');
    thumbnails->set_kind(thumbnail_choice::picture);
    EXPECT_TRUE(draw(text_screen(1)).empty());
    int drawn = 0;
    for (int r = 1; r < 7; ++r)
        for (int c = 2; c < 22; ++c) drawn += g.at(r, c).glyph != U' ';
    EXPECT_GT(drawn, 0) << "the picture in block symbols";
    thumbnails->switch_kind();
    EXPECT_EQ(thumbnails->kind(), thumbnail_choice::text);
    EXPECT_TRUE(draw(text_screen(1)).empty());
    EXPECT_EQ(g.at(1, 2).glyph, U'A') << "the crop in real characters";
    EXPECT_EQ(g.at(1, 3).glyph, U'B');
    EXPECT_EQ(g.at(1, 2).fg, 0x0E);
}

}  // namespace
