// The console screen and main loop: for now a stand-in that returns at once, so that start-up
// and shutdown run whole.
#include "console/screen.hpp"

namespace console {

void run_console_screen() {}

}  // namespace console
