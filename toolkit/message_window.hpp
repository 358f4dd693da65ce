// The message window: a framed two-line message in white on red that any key closes. The menus
// and the actions use it to say why something did not happen.
#pragma once

#include <cstddef>
#include <string_view>

namespace toolkit {

inline constexpr std::size_t message_line_room = 37;  // characters of a line inside the window

// Opens the window at (20, 10)-(60, 15) with `title` on its frame, `first_line` on the second
// row of its interior and `second_line`, after a blank, on the third, each cut to fit; waits for
// any key (kbscan and kbkeypressed hold it afterwards) and closes the window: the screen, the
// console window and the menu state are back as they were.
void show_message_window(std::string_view title, std::string_view first_line, std::string_view second_line);

}  // namespace toolkit
