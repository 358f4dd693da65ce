// The terminal's byte stream split before the key decoder: pastes whole and never read as
// keys, mouse reports, the background colour's answer, sequences cut by the end of a read,
// and what passes on as key bytes untouched.
#include "watch/ui/terminal_input.hpp"

#include <gtest/gtest.h>

#include "term/keys.hpp"

namespace {

using namespace watch;
using kind = input_piece::kind;

// The pieces as text: k:bytes, p:text, m:action@row,col, b:r,g,b.
std::string describe(const std::vector<input_piece>& pieces) {
    std::string s;
    for (const input_piece& p : pieces) {
        if (!s.empty()) s += " | ";
        switch (p.what) {
            case kind::key_bytes: s += "k:" + p.bytes; break;
            case kind::paste: s += "p:" + p.bytes; break;
            case kind::mouse:
                s += "m:" + std::to_string(static_cast<int>(p.mouse.what)) + "/" + std::to_string(p.mouse.button) + "@" +
                     std::to_string(p.mouse.row) + "," + std::to_string(p.mouse.col);
                break;
            case kind::background:
                s += "b:" + std::to_string(p.background.red) + "," + std::to_string(p.background.green) + "," +
                     std::to_string(p.background.blue);
                break;
        }
    }
    return s;
}

std::string split(std::initializer_list<std::string_view> reads) {
    terminal_input in;
    std::vector<input_piece> out;
    for (std::string_view r : reads) in.feed(r, out);
    in.flush(out);
    return describe(out);
}

TEST(TerminalInput, SplitsPastesMouseAndColourFromKeys) {
    struct Case {
        const char* name;
        std::initializer_list<std::string_view> reads;
        const char* expected;
    } cases[] = {
        {"keys pass untouched", {"ab\x1b[A\x1bOP"}, "k:ab\x1b[A\x1bOP"},
        {"a paste between keys", {"x\x1b[200~q\x1b[Aok\x1b[201~y"}, "k:x | p:q\x1b[Aok | k:y"},
        {"a paste cut anywhere, markers too", {"\x1b[20", "0~he", "llo\x1b[2", "01~z"}, "p:hello | k:z"},
        {"a left click and its release", {"\x1b[<0;5;3M\x1b[<0;5;3m"}, "m:0/0@2,4 | m:1/0@2,4"},
        {"the wheel", {"\x1b[<64;1;1M\x1b[<65;10;2M"}, "m:2/0@0,0 | m:3/1@1,9"},
        {"a report cut in two", {"\x1b[<2;1", "2;7M"}, "m:0/2@6,11"},
        {"xterm's colour answer, ST", {"\x1b]11;rgb:ffff/ffff/dddd\x1b\\"}, "b:255,255,221"},
        {"two-digit colours, BEL", {"\x1b]11;rgb:00/00/00\a"}, "b:0,0,0"},
        {"a malformed report is keys", {"\x1b[<1;2Mz"}, "k:\x1b[<1;2Mz"},
        {"Alt+[ held, then given up", {"\x1b["}, "k:\x1b["},
        {"a lone Escape goes at once", {"\x1b"}, "k:\x1b"},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.reads), c.expected) << c.name;
}

TEST(TerminalInput, ALongPasteComesWholeInBoundedPieces) {
    std::string text;
    for (int i = 0; i < 30000; ++i) text += static_cast<char>('a' + i % 26);
    terminal_input in;
    std::vector<input_piece> out;
    const std::string bytes = "\x1b[200~" + text + "\x1b[201~";
    // In reads of 4096 bytes, as the terminal hands them over.
    for (std::size_t at = 0; at < bytes.size(); at += 4096) in.feed(std::string_view(bytes).substr(at, 4096), out);
    std::string got;
    for (const input_piece& p : out) {
        ASSERT_EQ(p.what, kind::paste);
        EXPECT_LE(p.bytes.size(), 4096u);
        got += p.bytes;
    }
    EXPECT_EQ(got, text);
    EXPECT_FALSE(in.in_paste());
}

TEST(TerminalInput, PastedTextBecomesKeysThatNameWhatTheyAre) {
    const std::vector<pasted_key> keys = pasted_keys("aé\r\n\tb\x7f\x1b\x03\x01z\r");
    std::vector<std::string> names;
    for (const pasted_key& k : keys) names.push_back(k.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "é", "Enter", "Tab", "b", "Backspace", "Escape", "C-c", "C-a", "z",
                                               "Enter"}));
    EXPECT_TRUE(keys[1].text);
    EXPECT_FALSE(keys[2].text);
    EXPECT_EQ(keys[7].modifiers, term::mod_ctrl);
}

TEST(TerminalInput, LightAndDarkBackgrounds) {
    EXPECT_TRUE((background_report{255, 255, 255}.light()));
    EXPECT_TRUE((background_report{253, 246, 227}.light()));  // solarized light
    EXPECT_FALSE((background_report{0, 0, 0}.light()));
    EXPECT_FALSE((background_report{0, 43, 54}.light()));    // solarized dark
    EXPECT_FALSE((background_report{0, 0, 255}.light()));    // a blue console
}

}  // namespace
