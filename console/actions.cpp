// The menu actions: a sub-menu one level deeper, a command line, a file shown through the viewer,
// the workstation report, or simply back to the menu. Every action but the sub-menu ends by
// popping the select box's save and leaving the resume marker, so the same menu comes back.
#include "console/actions.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "console/globals.hpp"
#include "console/node_report.hpp"
#include "pc/colours.hpp"
#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "pc/video_bios.hpp"
#include "toolkit/frames.hpp"
#include "toolkit/keyboard.hpp"
#include "toolkit/message_window.hpp"
#include "toolkit/window_stack.hpp"

namespace console {
namespace {


// The hidden text from its third character on; empty for texts of fewer than three.
std::string_view argument_of(const std::array<char, 80>& hiddentext) {
    const std::string_view text = text_of(hiddentext);
    return text.size() < 3 ? std::string_view{} : text.substr(2);
}

// The common end of every action but the sub-menu: the menu's state comes back from the
// select box's save, and the resume marker makes the next select box call take it up.
void back_to_menu() {
    toolkit::popwindow();
    set_text(lastdisplayedtext, "    ");
    set_text(lasthiddentext, "    ");
    toolkit::kbkeypressed = 0;
    toolkit::kbscan = menus::resume_marker;
    toolkit::cursor_off();
}

// The interpreter command lines go to, as DOS finds it.
std::string_view text_of_comspec() {
    const char* comspec = std::getenv("COMSPEC");
    return comspec && *comspec ? comspec : "/bin/sh";
}

// A framed message in the style of the menu errors, each line cut to the window; any key
// closes it.
void show_message(std::string_view first_line, std::string_view name) {
    toolkit::show_message_window(" Kestro ", first_line, name);
}

void submenu_action(std::array<char, 80>& hiddentext) {
    const std::string name(argument_of(hiddentext));
    if (levelsdeep >= deepest_menu_level) {
        // No room on the window stack for another level: refuse it and stay in this menu.
        show_message("Too many menu levels to open:", name);
        back_to_menu();
        return;
    }
    ++levelsdeep;
    set_text(filename, name);
    set_text(hiddentext, "    ");
}

// Runs a command line with the console's screen saved around it.
void run_saved(std::string_view command_line) {
    toolkit::savescreen();
    const int status = pc::system(command_line);
    toolkit::restorescreen();
    if (status == -1) show_message("Cannot run the command interpreter:", text_of_comspec());
}

void command_action(std::array<char, 80>& hiddentext) {
    set_text(filename, argument_of(hiddentext));
    run_saved(text_of(filename));
    pc::set_border(pc::colour::brown);
    back_to_menu();
}

void browse_action(std::array<char, 80>& hiddentext) {
    set_text(filename, argument_of(hiddentext));
    std::array<char, 100> command{};
    std::snprintf(command.data(), command.size(), "readme %s", filename.data());
    run_saved(std::string_view(command.data()));
    pc::set_border(pc::colour::red);
    back_to_menu();
}

}  // namespace

void do_action(std::array<char, 80>& hiddentext) {
    switch (hiddentext[0]) {
        case 'm': case 'M': submenu_action(hiddentext); return;
        case '[': node_status_report(); return;
        case 'x': case 'X': command_action(hiddentext); return;
        case 'b': case 'B': browse_action(hiddentext); return;
        default: back_to_menu(); return;
    }
}

}  // namespace console
