// The help text and the example tree's README show in readme and in any terminal: plain
// printable ASCII within 78 columns. The help text covers the keys of every screen and the
// file formats.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string help_text() { return read_text(KESTRO_HELP_TEXT); }

class PlainText : public testing::TestWithParam<std::string> {};

TEST_P(PlainText, IsPlainAsciiWithin78Columns) {
    std::istringstream lines(read_text(GetParam()));
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        EXPECT_LE(line.size(), 78u) << "line " << number;
        for (const char c : line) {
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "line " << number << " has byte " << int(c);
        }
    }
    EXPECT_GT(number, 50);
}

INSTANTIATE_TEST_SUITE_P(files, PlainText,
                         testing::Values(std::string(KESTRO_HELP_TEXT), std::string(KESTRO_EXAMPLES_DIR) + "/README.txt"));

TEST(HelpText, CoversEveryScreenAndFormat) {
    const std::string text = help_text();
    for (const char* phrase : {
             // menus
             "Up, Down", "PgUp, PgDn", "Home, End", "Enter", "Escape", "F1", "Menu Configuration Error",
             "No such file:", "Could not find:",
             // the workstation report and its prompt
             "Ping Results", "[C] to view with cursor.   [Enter] for no cursor.", "Ctrl+F10",
             "any other key", "TIMEOUT", "Invalid Network Address!!!", "N/A", "Unknown", "Inactive",
             "13h - Not supported",
             // the live view and the viewer
             "End the view.", "Left, Right", "q, Escape",
             // menu and layout files
             "kstmenu1.men", "kstmenu1.DEF", "Displayed text{hidden text}", "m file", "x command", "b file",
             "[00000000] [7F00000187E9]", "*}", "\"/\"", "Empty List", "order=", "x1=", "y1=",
             "textwidth=", "items=", "title=", "menuDEF",
             // the overview and its keys
             "kestro-watch", "Ctrl+]", "Reboot the marked stations",
             // settings and exit codes
             "IPX_DRIVER", "IPX_PORT", "IPX_ADDRESS", "IPX_NETWORK", "IPX_SERVER",
             "IPX driver could not be detected.", "EXIT CODES",
             // what the menus and the viewer say, and the character set rule
             "Menu Item", "32,767", "Not enough memory to show this file.", "KESTRO_CHARSET", "code page 437"}) {
        EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
    }
}

}  // namespace
