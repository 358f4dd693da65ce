// The code page 437 table: known glyphs, every byte distinct, and the way back for typed text.
#include <gtest/gtest.h>

#include <set>

#include "pc/cp437.hpp"

namespace pc {
namespace {

TEST(Cp437, KnownGlyphs) {
    struct {
        std::uint8_t byte;
        char32_t glyph;
    } const cases[] = {
        {0x00, U' '}, {0x01, U'☺'}, {0x02, U'☻'}, {0x03, U'♥'}, {0x07, U'•'}, {0x0A, U'◙'}, {0x0D, U'♪'},
        {0x10, U'►'}, {0x1A, U'→'}, {0x1B, U'←'}, {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'},
        {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9B, U'¢'}, {0x9E, U'₧'}, {0xB0, U'░'}, {0xB1, U'▒'}, {0xB2, U'▓'},
        {0xB3, U'│'}, {0xBA, U'║'}, {0xBB, U'╗'}, {0xC4, U'─'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xDB, U'█'},
        {0xDF, U'▀'}, {0xE0, U'α'}, {0xE1, U'ß'}, {0xE3, U'π'}, {0xF9, U'∙'}, {0xFA, U'·'}, {0xFB, U'√'},
        {0xFE, U'■'}, {0xFF, U'\u00A0'},
    };
    for (const auto& c : cases) EXPECT_EQ(cp437_glyph(c.byte), c.glyph) << std::hex << int(c.byte);
}

TEST(Cp437, EveryByteButTheBlanksHasItsOwnPrintableGlyph) {
    std::set<char32_t> seen;
    for (int b = 1; b < 256; ++b) {
        const char32_t g = cp437_glyph(static_cast<std::uint8_t>(b));
        EXPECT_GE(g, U' ') << b;
        EXPECT_NE(g, 0x7F) << b;
        EXPECT_TRUE(seen.insert(g).second) << "byte " << b << " repeats a glyph";
    }
}

TEST(Cp437, TypedTextMapsBack) {
    for (int b = 0x20; b < 0x100; ++b) {
        const auto back = cp437_from_unicode(cp437_glyph(static_cast<std::uint8_t>(b)));
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, b);
    }
    EXPECT_FALSE(cp437_from_unicode(U'€').has_value());
}

TEST(Cp437, Utf8Encoding) {
    struct {
        char32_t u;
        std::string bytes;
    } const cases[] = {{U'A', "A"}, {U'é', "\xC3\xA9"}, {U'░', "\xE2\x96\x91"}, {U'☺', "\xE2\x98\xBA"},
                       {U'\U0001F600', "\xF0\x9F\x98\x80"}};
    for (const auto& c : cases) {
        std::string out;
        append_utf8(out, c.u);
        EXPECT_EQ(out, c.bytes);
    }
}

}  // namespace
}  // namespace pc
