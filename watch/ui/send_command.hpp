// kestro-watch --send COMMAND [TEXT] STATION...: one command given to stations from a script or
// a cron job, without the full screen. The stations are names from the menu tree (--menu, else
// kstmenu1.men) or addresses as menus write them; every one is found before anything is sent.
// Each command goes inside the station's secure session (wake: a magic packet); the program
// waits for every acknowledgement, prints one line per station in the order given, and ends
// with 0 when all took it, 1 when any did not, 2 for a command line it cannot act on.
#pragma once

#include "watch/ui/options.hpp"

namespace watch {

int run_send(const options& o);

}  // namespace watch
