// Start-up and shutdown: make sure an IPX driver is there, set the border, open the console
// socket, run the console screen, and put the border back.
#include "console/main.hpp"

#include "console/screen.hpp"
#include "link/ipx_interface.hpp"
#include "pc/conio.hpp"
#include "pc/dos.hpp"
#include "pc/video_bios.hpp"

namespace console {
namespace {

constexpr int white = 15, red = 4, light_grey = 7, black = 0, brown = 6;

// The screen left for the user to read when there is no driver, and exit code 1.
[[noreturn]] void halt_without_driver() {
    pc::clrscr();
    pc::textcolor(white);
    pc::textbackground(red);
    pc::gotoxy(25, 10);
    pc::cprintf("IPX driver could not be detected.");
    pc::gotoxy(32, 12);
    pc::cprintf("Program halted.");
    pc::textcolor(light_grey);
    pc::textbackground(black);
    pc::gotoxy(1, 22);
    pc::exit(1, /*keep_screen=*/true);
}

}  // namespace

int main() {
    if (nodelink::ipxdetect() != 0) halt_without_driver();
    pc::set_border(brown);
    // A console that ran before may have left the socket open: close it first.
    nodelink::closespecifiedsocket(nodelink::console_socket);
    nodelink::openspecifiedsocket(nodelink::console_socket);
    run_console_screen();
    pc::set_border(black);
    return 0;
}

}  // namespace console
