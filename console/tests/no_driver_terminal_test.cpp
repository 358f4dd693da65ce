// The real `kestro` in a real terminal (tmux) with IPX_DRIVER=none: the two messages in white on
// red at their places, the cursor left on row 22 where the shell goes on, and exit code 1.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/screen_cells.hpp"
#include "tests/support/tmux_session.hpp"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(NoDriverInATerminal, MessagesStayOnTheScreenAndTheExitCodeIsOne) {
    testsupport::session_options options;
    options.environment = {{"IPX_DRIVER", "none"}};
    // What the shell prints next lands where the console left the cursor; the shell then stays, so
    // that the pane keeps the screen as the user would see it.
    testsupport::tmux_session session(
        "sh -c " + testsupport::shell_quote(testsupport::shell_quote(KESTRO_PATH) + "; printf 'EXIT=%s' $?; exec cat"),
        options);
    ASSERT_TRUE(session.wait_for_text("EXIT=")) << session.screen();

    const std::vector<std::string> rows = lines_of(session.screen());
    ASSERT_GE(rows.size(), 22u);
    EXPECT_EQ(rows[9], std::string(24, ' ') + "IPX driver could not be detected.");
    EXPECT_EQ(rows[11], std::string(31, ' ') + "Program halted.");
    EXPECT_EQ(rows[21].substr(0, 6), "EXIT=1");
    for (int row : {0, 8, 10, 12, 20})
        EXPECT_EQ(rows[row].find_first_not_of(' '), std::string::npos) << "row " << row + 1 << " cleared";

    const testsupport::cell_grid cells = testsupport::parse_cells(session.screen_with_attributes());
    // Blank cells at the end of a row may be left out of the capture: they have no colour.
    const auto background = [&](int row, int column) {
        const auto& r = cells.at(row);
        return column < static_cast<int>(r.size()) ? r[column].bg : std::string("default");
    };
    const auto check_colours = [&](int row, int first, int count) {
        for (int column = first; column < first + count; ++column) {
            const auto& c = cells.at(row).at(column);
            EXPECT_TRUE(testsupport::is_pc_colour(c.bg, 4)) << "background at " << column << "," << row << ": " << c.bg;
            EXPECT_TRUE(testsupport::is_pc_colour(c.fg, 15) || c.bold) << "foreground at " << column << "," << row << ": " << c.fg;
        }
        // Only the message's own cells are coloured.
        EXPECT_FALSE(testsupport::is_pc_colour(background(row, first - 1), 4));
        EXPECT_FALSE(testsupport::is_pc_colour(background(row, first + count), 4));
    };
    check_colours(9, 24, 33);
    check_colours(11, 31, 15);
}

}  // namespace
