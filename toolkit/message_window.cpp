// The message window.
#include "toolkit/message_window.hpp"

#include <algorithm>

#include "pc/conio.hpp"
#include "toolkit/frames.hpp"
#include "toolkit/keyboard.hpp"
#include "toolkit/window_stack.hpp"

namespace toolkit {

void show_message_window(std::string_view title, std::string_view first_line, std::string_view second_line) {
    constexpr std::uint8_t message_colour = 0x4F;  // white on red
    displaytextwindow(20, 10, 60, 15, message_colour, message_colour, title, 1);
    pc::gotoxy(2, 2);
    pc::cprintf("%.*s\n\r %.*s", static_cast<int>(std::min(first_line.size(), message_line_room)), first_line.data(),
                static_cast<int>(std::min(second_line.size(), message_line_room)), second_line.data());
    do {
        tic();
    } while (!kbkeypressed);
    popwindow();
}

}  // namespace toolkit
