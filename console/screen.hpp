// The console screen and main loop over the menu levels.
#pragma once

namespace console {

// Paints the console screen, runs the menus until the user leaves the top one, and puts back
// the screen found at start-up.
void run_console_screen();

}  // namespace console
