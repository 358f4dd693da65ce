// The `kestro` program: loads the resident IPX driver the environment describes (its complaints
// go to standard error before the terminal is taken), hands the emulated PC to the terminal and
// runs the console.
#include "console/main.hpp"
#include "ipx/driver.hpp"
#include "pc/dos.hpp"
#include "pc/video_bios.hpp"
#include "term/terminal.hpp"

int main() {
    ipx::load_resident_from_environment();  // no driver: the console says so itself
    pc::reset_video();                       // the PC comes up in 80x25 colour text
    if (!term::start()) return 2;
    pc::exit(console::main());
}
