// The real readme in a real terminal emulator (tmux): what the user sees, its keys, its exit
// codes, and a name handed over through the shell as the console hands it.
#include <gtest/gtest.h>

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

TEST(readme_end_to_end, pages_through_a_file_and_leaves_with_q) {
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

TEST(readme_end_to_end, a_missing_file_is_reported_until_a_key) {
    const temp_tree tree;
    tmux_session s(shell_quote(readme_program) + " nosuch.txt", in(tree));
    ASSERT_TRUE(s.wait_for_text("No such file.")) << s.screen();
    EXPECT_NE(s.screen().find("Cannot show: nosuch.txt"), std::string::npos);
    s.send_keys({"x"});
    EXPECT_EQ(s.wait_for_exit(), 1);
}

// The console runs "readme " and the name through the shell, which splits a name with blanks.
TEST(readme_end_to_end, a_name_the_shell_split_is_joined_again) {
    const temp_tree tree;
    tree.write("my notes.txt", "the notes\n");
    tmux_session s(shell_quote(readme_program) + " my notes.txt", in(tree));
    ASSERT_TRUE(s.wait_for_text("the notes")) << s.screen();
    s.send_keys({"Escape"});
    EXPECT_EQ(s.wait_for_exit(), 0);
}

TEST(readme_end_to_end, kestro_txt_is_the_help_text_of_the_build) {
    const temp_tree tree;
    tmux_session s(shell_quote(readme_program) + " kestro.txt", in(tree));
    ASSERT_TRUE(s.wait_for_text("KESTRO v1.0 HELP")) << s.screen();
    s.send_keys({"q"});
    EXPECT_EQ(s.wait_for_exit(), 0);
}

}  // namespace
}  // namespace viewer
