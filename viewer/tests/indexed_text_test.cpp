// The viewer's index against a plain reading of the whole text: any window of rows and columns,
// asked for in any order, at any point of the reading, shows what the whole text shows there;
// lines far apart in long files come through the marks; the character set verdict follows the
// text read so far and settles at its end.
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

}  // namespace
}  // namespace viewer
