// DOS text rules of the viewer's documents: line ends, Ctrl-Z, tabs, bytes kept as they are.
#include "viewer/document.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "viewer/tests/temp_tree.hpp"

namespace viewer {
namespace {

struct split_case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
};

class SplitDosText : public testing::TestWithParam<split_case> {};

TEST_P(SplitDosText, GivesTheDisplayLines) {
    const document doc = split_dos_text(GetParam().bytes);
    EXPECT_EQ(doc.lines, GetParam().lines);
    std::size_t widest = 0;
    for (const auto& line : GetParam().lines) widest = std::max(widest, line.size());
    EXPECT_EQ(doc.widest, widest);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(cases, SplitDosText, testing::Values(
    split_case{"empty file", "", {}},
    split_case{"lf line ends", "one\ntwo\n", {"one", "two"}},
    split_case{"cr lf line ends", "one\r\ntwo\r\n", {"one", "two"}},
    split_case{"last line without line end kept", "one\r\ntwo", {"one", "two"}},
    split_case{"blank lines kept", "a\n\n\nb\n", {"a", "", "", "b"}},
    split_case{"a lone line feed is one empty line", "\n", {""}},
    split_case{"lone carriage return dropped", "ab\rcd\n", {"abcd"}},
    split_case{"ctrl-z ends the file", "shown\r\n\x1Anot shown\r\n", {"shown"}},
    split_case{"ctrl-z in mid line", "half\x1A line\n", {"half"}},
    split_case{"tab to column 9", "\tx\n", {"        x"}},
    split_case{"tab after text", "abc\tx\n", {"abc     x"}},
    split_case{"tab at a stop goes a full stop", "abcdefgh\tx\n", {"abcdefgh        x"}},
    split_case{"two tabs", "a\t\tb\n", {"a               b"}},
    split_case{"control codes and code page 437 bytes kept", "\x01\x0C\xB0\xDB\xFE\n"s, {"\x01\x0C\xB0\xDB\xFE"}},
    split_case{"nul kept", "a\0b\n"s, {"a\0b"s}},
    split_case{"widest line measured after tabs", "\t\t\tx\nshort\n", {std::string(24, ' ') + "x", "short"}}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(LoadDocument, ReadsAFileAndReportsWhatCannotBeRead) {
    const testing_support::temp_tree tree;
    const auto dir = tree.root();
    tree.write("dos.txt", "first\r\nsecond\r\n\x1A");

    document doc;
    EXPECT_FALSE(load_document(dir / "dos.txt", doc));
    EXPECT_EQ(doc.lines, (std::vector<std::string>{"first", "second"}));

    EXPECT_EQ(load_document(dir / "missing.txt", doc), std::errc::no_such_file_or_directory);
    EXPECT_TRUE(doc.lines.empty());
    EXPECT_EQ(load_document(dir, doc), std::errc::is_a_directory);
    EXPECT_EQ(load_document("/dev/null", doc), std::errc::invalid_argument);  // not a regular file
    EXPECT_EQ(load_document(dir / "dos.txt" / "below", doc), std::errc::not_a_directory);
}

}  // namespace
}  // namespace viewer
