// The viewer's index against a plain reading of the whole text: any window of rows and columns,
// asked for in any order, at any point of the reading, shows what the whole text shows there;
// lines far apart in long files come through the marks; the character set verdict follows the
// text read so far and settles at its end; the end found from the end shows what the counted
// text shows there.
#include "viewer/indexed_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace viewer {
namespace {

// The display lines of a code page 437 text, the plain way: every byte a cell, tabs to the next
// eighth column, carriage returns dropped, a Ctrl-Z ending it.
std::vector<std::string> plain_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (const char c : bytes) {
        if (c == '\x1A') break;
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
        } else if (c == '\t') {
            line.append(8 - line.size() % 8, ' ');
            open = true;
        } else {
            line += c;
            open = true;
        }
    }
    if (open) lines.push_back(line);
    return lines;
}

std::string window_of(const std::string& line, std::size_t left, std::size_t width) {
    return left >= line.size() ? std::string() : line.substr(left, width);
}

// Lines of every kind: empty ones, short ones, tabs, carriage returns, code page 437 bytes, and
// a few long enough that the marks fall by size before they fall by count.
std::string varied_text(std::mt19937& random, std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        const unsigned kind = random() % 10;
        std::size_t length = kind == 0 ? 0 : kind == 9 ? 20'000 + random() % 100'000 : random() % 120;
        for (std::size_t j = 0; j < length; ++j) {
            const unsigned r = random() % 40;
            text += r == 0 ? '\t' : r == 1 ? '\r' : r == 2 ? static_cast<char>(0xB0 + random() % 16)
                                                           : static_cast<char>('a' + random() % 26);
        }
        text += '\n';
    }
    if (random() % 2) text += "last line without a line end";
    return text;
}

TEST(IndexedText, AnyWindowShowsWhatTheWholeTextShows) {
    std::mt19937 random(1981);
    for (int trial = 0; trial < 6; ++trial) {
        const std::string bytes = varied_text(random, 300 + random() % 3000);
        const std::vector<std::string> lines = plain_lines(bytes);
        indexed_text text = indexed_text::of_bytes(bytes);
        // Asked while the reading goes on, then at the end, from every part of the text.
        while (true) {
            const bool done = text.index_some(1 + random() % 200'000);
            const std::size_t known = text.line_count();
            ASSERT_LE(known, lines.size());
            for (int ask = 0; ask < 40 && known > 0; ++ask) {
                const std::size_t first = random() % known, count = 1 + random() % 30;
                const std::size_t left = random() % 4 == 0 ? random() % 2000 : random() % 20, width = 1 + random() % 80;
                const std::vector<std::string> rows = text.rows(first, count, left, width);
                ASSERT_EQ(rows.size(), std::min(count, known - first));
                for (std::size_t r = 0; r < rows.size(); ++r)
                    ASSERT_EQ(rows[r], window_of(lines[first + r], left, width)) << "line " << first + r;
            }
            if (done) break;
        }
        EXPECT_EQ(text.line_count(), lines.size());
        std::size_t widest = 0;
        for (const auto& line : lines) widest = std::max(widest, line.size());
        EXPECT_EQ(text.widest(), widest);
    }
}

TEST(IndexedText, Utf8TextsCountCharactersAndTheVerdictSettlesAtTheEnd) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> rows;
        std::size_t widest;
        pc::text_encoding encoding;
    } cases[] = {
        {"UTF-8 columns are characters", "\xC3\xA9\xC3\xA9\t|\n\xE2\x96\xBD\n", {"\x82\x82      |", "\x1F"}, 9, pc::text_encoding::utf8},
        {"byte-order mark is no column", "\xEF\xBB\xBF" "ab\n", {"ab"}, 2, pc::text_encoding::utf8},
        {"byte-order mark alone", "\xEF\xBB\xBF", {""}, 0, pc::text_encoding::utf8},
        {"code page 437 keeps the mark's bytes", "\xEF\xBB\xBF" "ab\xB0\n", {"\xEF\xBB\xBF" "ab\xB0"}, 6, pc::text_encoding::cp437},
        {"a late invalid byte makes it all code page 437", "\xC3\xA9\n" + std::string(300'000, 'x') + "\n\xB0\n",
         {"\xC3\xA9"}, 300'000, pc::text_encoding::cp437},
        {"UTF-8 after a Ctrl-Z does not count", "\xB0\n\x1A\xC3\xA9\n", {"\xB0"}, 1, pc::text_encoding::cp437},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        indexed_text text = indexed_text::of_bytes(c.bytes);
        text.index_some(16);
        if (c.bytes.starts_with("\xC3\xA9\n")) {
            EXPECT_EQ(text.encoding(), pc::text_encoding::utf8) << "all of it so far is UTF-8";
        }
        text.index_all();
        EXPECT_EQ(text.encoding(), c.encoding);
        EXPECT_EQ(text.widest(), c.widest);
        const std::vector<std::string> rows = text.rows(0, c.rows.size(), 0, 80);
        EXPECT_EQ(rows, c.rows);
    }
}

// The last page found by reading backwards, before the index has read the text, and the lines
// reached from it by moving up and down, against the whole text counted the plain way; once
// counted, their line numbers are the plain ones.
TEST(IndexedText, TheEndFoundFromTheEndIsTheEndOfTheCountedText) {
    std::mt19937 random(2023);
    std::string numbered;
    for (int i = 1; i <= 5000; ++i) numbered += "line " + std::to_string(i) + "\r\n";
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"line ends after every line", numbered},
        {"a last line without a line end", numbered + "the last"},
        {"carriage returns after the last line end make no line", numbered + "\r\r"},
        {"empty lines at the end are lines", numbered + "\n\r\n\n"},
        {"a Ctrl-Z near the end ends the text", numbered + "kept\r\n\x1A" "after\r\n\x1A" "more\r\n"},
        {"one long line", std::string(300'000, 'x')},
        {"fewer lines than a page", "one\ntwo\n" + std::string(200'000, 'y') + "\nthree"},
        {"nothing but carriage returns", std::string(100'000, '\r')},
        {"lines of every kind", varied_text(random, 3000)},
        {"more lines of every kind", varied_text(random, 1500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = plain_lines(c.bytes);
        const std::size_t total = lines.size();
        auto plain_rows = [&](std::size_t first, std::size_t count) {
            std::vector<std::string> rows;
            for (std::size_t i = first; i < first + count; ++i) rows.push_back(window_of(lines[i], 0, 80));
            return rows;
        };
        indexed_text text = indexed_text::of_bytes(c.bytes);
        text.index_lines(24);
        const indexed_text::place end = text.last_lines(23);
        ASSERT_EQ(end.lines, std::min<std::size_t>(total, 23));
        const std::size_t top = total - end.lines;
        EXPECT_EQ(text.rows_at(end.offset, end.lines, 0, 80), plain_rows(top, end.lines));

        // Up five pages, by lines and pages, and down again, as far as the text goes.
        const indexed_text::place up = text.lines_above(end.offset, 110);
        ASSERT_EQ(up.lines, std::min<std::size_t>(top, 110));
        EXPECT_EQ(text.rows_at(up.offset, 23, 0, 80), plain_rows(top - up.lines, std::min<std::size_t>(23, total - top + up.lines)));
        const indexed_text::place down = text.lines_below(up.offset, up.lines);
        EXPECT_EQ(down.offset, end.offset);

        text.index_all();
        EXPECT_EQ(text.line_count(), total);
        if (end.offset > 0) {
            EXPECT_EQ(text.line_number_at(end.offset), top);
        }
        EXPECT_EQ(text.line_number_at(up.offset), top - up.lines);
    }
}

// What reading from the end cannot see before the index gets there: a Ctrl-Z far above the end,
// and a character set that only the whole text decides.
TEST(IndexedText, WhatTheEndCannotTellSettlesOnceCounted) {
    std::string head;
    for (int i = 0; i < 20'000; ++i) head += "plain line\n";
    indexed_text cut = indexed_text::of_bytes(head + "\x1A" + head);
    cut.index_lines(24);
    const indexed_text::place end = cut.last_lines(23);
    EXPECT_EQ(end.lines, 23u);
    cut.index_all();
    EXPECT_EQ(cut.line_count(), 20'000u);
    EXPECT_EQ(cut.line_number_at(end.offset), std::nullopt) << "the page read from the end lies past the Ctrl-Z";

    // The last lines are UTF-8 and the first are plain: UTF-8 so far, and at the end.
    indexed_text utf8 = indexed_text::of_bytes(head + "caf\xC3\xA9\n");
    utf8.index_lines(24);
    utf8.rows_at(utf8.last_lines(1).offset, 1, 0, 80);
    EXPECT_EQ(utf8.rows_at(utf8.last_lines(1).offset, 1, 0, 80), std::vector<std::string>{"caf\x82"});
    EXPECT_EQ(utf8.widest_at(utf8.last_lines(1).offset, 1), 4u);
    utf8.index_all();
    EXPECT_EQ(utf8.encoding(), pc::text_encoding::utf8);
}

}  // namespace
}  // namespace viewer
