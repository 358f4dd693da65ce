// Where the terminal cursor goes for the PC's, on terminals of several sizes and in each kind
// of mode.
#include <gtest/gtest.h>

#include <memory>

#include "term/kept_screen.hpp"

namespace term {
namespace {

TEST(KeptScreen, PcCursorAddress) {
    struct {
        std::uint8_t mode;
        int rows, cols;
        int cursor_row, cursor_column;
        const char* address;
    } const cases[] = {
        {3, 25, 80, 4, 9, "\x1b[5;10H"},     // 80x25 text: the same cell
        {3, 30, 100, 4, 9, "\x1b[7;20H"},    // the picture centred: 2 rows down, 10 columns in
        {1, 25, 80, 4, 9, "\x1b[5;19H"},     // 40 columns: two terminal columns a cell
        {0x12, 25, 80, 4, 9, "\x1b[1;8H"},   // graphics: the picture's corner
        {3, 24, 80, 4, 9, "\x1b[H"},         // too small: home
    };
    for (const auto& c : cases) {
        auto s = std::make_unique<display_snapshot>();
        s->mode = c.mode;
        s->cursor_row = static_cast<std::uint8_t>(c.cursor_row);
        s->cursor_column = static_cast<std::uint8_t>(c.cursor_column);
        session::size size;
        size.rows = c.rows;
        size.cols = c.cols;
        EXPECT_EQ(pc_cursor_address(*s, size, {}), c.address) << int(c.mode) << " " << c.cols << "x" << c.rows;
    }
}

}  // namespace
}  // namespace term
