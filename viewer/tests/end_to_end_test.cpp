// The real readme in a real terminal emulator (tmux): what the user sees, its keys, its exit
// codes, and a name handed over through the shell as the console hands it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/tmux_session.hpp"
#include "viewer/tests/temp_tree.hpp"

namespace viewer {
namespace {

using testsupport::session_options;
using testsupport::shell_quote;
using testsupport::tmux_session;
using testing_support::temp_tree;

const std::string readme_program = KESTRO_README_PATH;

session_options in(const temp_tree& tree) {
    session_options options;
    options.directory = tree.root();
    return options;
}

std::string numbered_lines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

TEST(ReadmeEndToEnd, PagesThroughAFileAndLeavesWithQ) {
    const temp_tree tree;
    tree.write("notes.txt", numbered_lines(60));
    tmux_session s(shell_quote(readme_program) + " notes.txt", in(tree));
    ASSERT_TRUE(s.wait_for_text("Lines 1-23 of 60")) << s.screen();
    EXPECT_NE(s.screen().find("readme  notes.txt"), std::string::npos);
    EXPECT_NE(s.screen().find("Q Esc Quit"), std::string::npos);
    s.send_keys({"NPage"});
    ASSERT_TRUE(s.wait_for_text("Lines 23-45 of 60")) << s.screen();
    s.send_keys({"End"});
    ASSERT_TRUE(s.wait_for_text("Lines 38-60 of 60")) << s.screen();
    EXPECT_NE(s.screen().find("line 60"), std::string::npos);
    s.send_keys({"q"});
    EXPECT_EQ(s.wait_for_exit(), 0);
}

TEST(ReadmeEndToEnd, AMissingFileIsReportedUntilAKey) {
    const temp_tree tree;
    tmux_session s(shell_quote(readme_program) + " nosuch.txt", in(tree));
    ASSERT_TRUE(s.wait_for_text("No such file.")) << s.screen();
    EXPECT_NE(s.screen().find("Cannot show: nosuch.txt"), std::string::npos);
    s.send_keys({"x"});
    EXPECT_EQ(s.wait_for_exit(), 1);
}

// The console runs "readme " and the name through the shell, which splits a name with blanks.
TEST(ReadmeEndToEnd, ANameTheShellSplitIsJoinedAgain) {
    const temp_tree tree;
    tree.write("my notes.txt", "the notes\n");
    tmux_session s(shell_quote(readme_program) + " my notes.txt", in(tree));
    ASSERT_TRUE(s.wait_for_text("the notes")) << s.screen();
    s.send_keys({"Escape"});
    EXPECT_EQ(s.wait_for_exit(), 0);
}

TEST(ReadmeEndToEnd, KestroTxtIsTheHelpTextOfTheBuild) {
    const temp_tree tree;
    tmux_session s(shell_quote(readme_program) + " kestro.txt", in(tree));
    ASSERT_TRUE(s.wait_for_text("KESTRO v1.0 HELP")) << s.screen();
    s.send_keys({"q"});
    EXPECT_EQ(s.wait_for_exit(), 0);
}

// The one text encoding rule: files that are all valid UTF-8 with a multi-byte character show
// their characters (near glyphs for those a PC lacks); every other file is code page 437 byte
// for byte, as a DOS file always showed; KESTRO_CHARSET forces either.
TEST(ReadmeEndToEnd, TextFilesShowInTheirCharacterSet) {
    struct Case {
        const char* what;
        const char* charset;
        std::string bytes;
        std::string shown;  // the first text row, as the terminal shows it
    } cases[] = {
        {"UTF-8", "auto", "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x96\xBD \xE2\x96\xB3 \xE2\x82\xAC \xE2\xA3\xBF\n", "Café crème ▼ ▲ E █"},
        {"UTF-8 with a byte-order mark", "auto", "\xEF\xBB\xBFNotes \xC3\xA9t\xC3\xA9\r\n", "Notes été"},
        {"code page 437 box and accents", "auto", "\xC9\xCD\xBB Caf\x82 \xB0\xB1\xB2\r\n", "╔═╗ Café ░▒▓"},
        {"a file mixing both is code page 437", "auto", "\xC9\xCD\xBB Caf\xC3\xA9\n", "╔═╗ Caf├⌐"},
        {"invalid UTF-8 is code page 437", "auto", "Caf\xC3\xA9 \xC0\xAF\n", "Caf├⌐ └»"},
        {"forced code page 437", "cp437", "Caf\xC3\xA9\n", "Caf├⌐"},
        {"forced UTF-8", "utf-8", "Caf\x82\n", "Caf?"},
        {"carriage returns alone end no line", "auto", "one\rtwo\r", "onetwo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const temp_tree tree;
        tree.write("text.txt", c.bytes);
        session_options o = in(tree);
        o.environment = {{"KESTRO_CHARSET", c.charset}};
        tmux_session s(shell_quote(readme_program) + " text.txt", o);
        ASSERT_TRUE(s.wait_for_text("Lines 1-1 of 1")) << s.screen();
        std::string row = s.screen().substr(s.screen().find('\n') + 1);
        row = row.substr(0, row.find('\n'));
        row.erase(row.find_last_not_of(' ') + 1);
        EXPECT_EQ(row, c.shown);
        s.send_keys({"q"});
        EXPECT_EQ(s.wait_for_exit(), 0);
    }
}

// 100 MB of line ends once took 4.3 GB; now the index is a small part of the file, and the
// viewer works under a memory limit far below the file's size and reaches its last line.
TEST(ReadmeEndToEnd, AHundredMegabytesOfLineEndsUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any memory limit allows";
#endif
    const temp_tree tree;
    tree.write("ends.txt", std::string(100'000'000, '\n'));
    tmux_session s("sh -c " + shell_quote("ulimit -v 65536; exec " + shell_quote(readme_program) + " ends.txt"), in(tree));
    ASSERT_TRUE(s.wait_for_text("Lines 1-23 of")) << s.screen();
    s.send_keys({"End"});
    ASSERT_TRUE(s.wait_for_text("Lines 99999978-100000000 of 100000000  Col 1", std::chrono::seconds(60))) << s.screen();
    s.send_keys({"q"});
    EXPECT_EQ(s.wait_for_exit(), 0);
}

// When even the index finds no memory, the viewer says so on its screen and gives the terminal
// back as it was. The limit is set just above what the viewer needs for a small file.
TEST(ReadmeEndToEnd, RunningOutOfMemorySaysSoAndGivesTheTerminalBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any memory limit allows";
#endif
    const temp_tree tree;
    tree.write("small.txt", "small\n");
    tree.write("ends.txt", std::string(100'000'000, '\n'));
    long peak_kb = 0;
    {
        tmux_session s(shell_quote(readme_program) + " small.txt", in(tree));
        ASSERT_TRUE(s.wait_for_text("Lines 1-1 of 1")) << s.screen();
        // The pane runs a shell that runs readme: find readme among its children.
        const std::string pane = s.tmux("list-panes -F '#{pane_pid}'");
        const long shell = std::stol(pane);
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string pid, name, state;
            long parent = 0;
            if (!(stat >> pid >> name >> state >> parent)) continue;
            if (parent != shell && std::to_string(shell) != pid) continue;
            if (name != "(readme)") continue;
            std::ifstream status(entry.path() / "status");
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("VmPeak:")) peak_kb = std::stol(line.substr(7));
        }
        s.send_keys({"q"});
        EXPECT_EQ(s.wait_for_exit(), 0);
    }
    ASSERT_GT(peak_kb, 0);
    const std::string limit = std::to_string(peak_kb + 2048);
    tmux_session s("sh -c " + shell_quote("ulimit -v " + limit + "; " + shell_quote(readme_program) +
                                          " ends.txt; echo \"EXIT=$?\"; sleep 60"),
                   in(tree));
    ASSERT_TRUE(s.wait_for_text("Not enough memory to show this file.", std::chrono::seconds(60))) << s.screen();
    EXPECT_TRUE(s.wait_for_text("Cannot show: ends.txt"));
    s.send_keys({"x"});
    ASSERT_TRUE(s.wait_for_text("EXIT=1")) << s.screen();
    EXPECT_EQ(s.screen().find("Not enough memory"), std::string::npos) << "the viewer's screen is gone";
}

}  // namespace
}  // namespace viewer
