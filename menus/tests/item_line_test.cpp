// Judging and splitting single lines: the value after "=", item lines and comments, and the
// displayed and hidden texts of lines that split oddly.
#include <gtest/gtest.h>

#include <string>

#include "menus/item_line.hpp"

namespace {

menus::line_buffer buffer_of(std::string_view text) {
    menus::line_buffer b{};
    std::copy(text.begin(), text.end(), b.begin());
    return b;
}

TEST(ItemLine, TextAfterEqualKeepsEverythingAfterTheFirstEqualSign) {
    struct Case { const char* line; const char* value; } cases[] = {
        {"order=1\n", "1\n"},      {"a=b=c", "b=c"},     {"title= Main Menu\n", " Main Menu\n"},
        {"=\n", "\n"},             {"=", ""},            {"no equal sign\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        menus::line_buffer b = buffer_of(c.line);
        EXPECT_EQ(menus::textafterequal(b), 0);
        EXPECT_EQ(menus::text_of(b), c.value) << c.line;
    }
    menus::line_buffer full{};
    full.fill('x');
    full[10] = '=';
    full.back() = '\0';
    menus::textafterequal(full);
    EXPECT_EQ(menus::text_of(full), std::string(120, 'x'));
}

TEST(ItemLine, TestDataitemMarksItemLinesWithMinusOne) {
    struct Case { std::string line; int result; } cases[] = {
        {"Tools{m tools.men}\n", -1}, {"Notes", -1},         {" \n", -1},          {"x/y\n", -1},
        {"", 0},                      {"\n", 0},             {"/ a comment\n", 0}, {"/x *} y\n", 0},
        {"*}\n", 0},                  {"abc *} def\n", 4},   {"a{b*}c}\n", 3},     {"*", -1},
        {"Tools{m x}*}", 10},
    };
    for (const auto& c : cases) EXPECT_EQ(menus::test_dataitem(c.line), c.result) << c.line;
}

TEST(ItemLine, BreaktextSplitsAtTheFirstOpenBraceAndTheNextCloseBrace) {
    struct Case { std::string line; int tw; std::string displayed, hidden; } cases[] = {
        {"Tools{m tools.men}", 10, "Tools", "m tools.men"},
        {"Workstations and servers{m net.men}", 10, "Workstatio", "m net.men"},
        {"{m tools.men}", 10, "", "m tools.men"},
        {"Notes\n", 10, "Notes\n", ""},
        {"Tools{m tools.men\n", 10, "Tools", "m tools.men\n"},
        {"Notes\n", 6, "Notes\n", ""},
        {"Notes\n", 5, "Notes", ""},
        {"a}b{c}d\n", 10, "a}b", "c"},           // a "}" before the "{" is text
        {"a{b{c}d}\n", 10, "a", "b{c"},          // the second "{" belongs to the hidden text
        {"{}\n", 10, "", ""},
        {"x{\n", 10, "x", "\n"},
        {"x{", 10, "x", ""},
        {"Tools{m t.men} trailing {ignored}\n", 3, "Too", "m t.men"},
        {"abc", 0, "", ""},
        {"abc", -5, "", ""},
        {std::string(100, 'd'), 90, std::string(79, 'd'), ""},  // never more than a record holds
        {"{" + std::string(100, 'h') + "}", 10, "", std::string(79, 'h')},
    };
    for (const auto& c : cases) {
        std::array<char, 80> d{}, h{};
        d.fill('?');
        h.fill('?');
        menus::breaktext(c.line, d, h, static_cast<std::int16_t>(c.tw));
        EXPECT_EQ(menus::text_of(d), c.displayed) << c.line << " / " << c.tw;
        EXPECT_EQ(menus::text_of(h), c.hidden) << c.line << " / " << c.tw;
    }
}

TEST(ItemLine, HiddenTextsThatWouldHaveToBeCutAreRefused) {
    struct Case { std::string line; bool cut, fits; } cases[] = {
        {"Run{c " + std::string(77, 'x') + "}\n", false, true},    // 79 characters
        {"Run{c " + std::string(78, 'x') + "}\n", false, false},   // 80
        {"Run{c " + std::string(77, 'x') + "\n", false, false},    // 79 and the line end
        {"Run{c " + std::string(76, 'x') + "\n", false, true},
        {"Run{m tools", true, false},                             // the rest of the line was left out
        {"Run{m tools.men}" + std::string(100, ' '), true, true},  // closed before the cut
        {std::string(131, 'n'), true, true},                      // no hidden text at all
        {"Notes\n", false, true},
    };
    for (const auto& c : cases) EXPECT_EQ(menus::hidden_text_fits(c.line, c.cut), c.fits) << c.line;
}

}  // namespace
