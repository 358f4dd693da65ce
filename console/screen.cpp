// The console's own screen and its main loop: each turn shows the current menu through the select
// box and hands the chosen item to do_action, until the user has left the top menu.
#include "console/screen.hpp"

#include <cstring>

#include "console/actions.hpp"
#include "console/globals.hpp"
#include "menus/select_box.hpp"
#include "pc/conio.hpp"
#include "pc/scan_codes.hpp"
#include "pc/teletype.hpp"
#include "toolkit/frames.hpp"
#include "toolkit/keyboard.hpp"
#include "toolkit/title_bar.hpp"
#include "toolkit/window_stack.hpp"

namespace console {
namespace {

constexpr std::string_view product_title = "Kestro v1.0";
constexpr std::string_view top_menu = "kstmenu1.men";

// Escape leaves "NULL" in both texts with the Escape scan code still in kbscan; an item whose
// displayed text happens to be "NULL" was chosen with Enter and is acted on like any other.
bool left_with_escape() {
    return std::strcmp(lastdisplayedtext.data(), "NULL") == 0 && toolkit::kbscan == pc::scan::escape;
}

// The bottom bar's interior: the keys of the menus.
void draw_key_hints() {
    pc::gotoxy(2, 1);
    pc::printf("F1 Help   \x18\x19 PgUp PgDn Home End Move   Enter Choose   Esc Back");
}

void set_up_screen() {
    toolkit::savescreen();  // entry 1: the screen as found
    pc::clrscr();
    toolkit::cursor_off();
    toolkit::blankworkarea();
    toolkit::programtitle(product_title, "", "");
    toolkit::displaytextwindow(1, 23, 80, 25, 0x6F, 0x6F, "", 0);  // entry 2: the bottom bar
    draw_key_hints();
    toolkit::savescreen();  // entry 3: the console screen
    set_text(filename, top_menu);
    set_text(lastdisplayedtext, "    ");
    set_text(lasthiddentext, "    ");
    levelsdeep = 1;
    toolkit::kbscan = 0;
}

void restore_screen() {
    pc::textcolor(7);
    pc::textbackground(0);
    toolkit::cursor_normal();
    pc::window(1, 1, 80, 25);
    pc::clrscr();
    toolkit::restorescreen();  // entry 2
    toolkit::popwindow();      // entry 1: the screen, window, colour and cursor found at start
}

}  // namespace

void run_console_screen() {
    set_up_screen();
    do {
        if (menus::displayselectbox(filename.data()) != 0) --levelsdeep;
        if (!left_with_escape()) {
            do_action(lasthiddentext);
        } else {
            --levelsdeep;
        }
    } while (levelsdeep > 0);
    restore_screen();
}

}  // namespace console
