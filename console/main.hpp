// The console's entry point: start-up (driver, border, console socket), the console screen and
// main loop, and shutdown.
#pragma once

namespace console {

// Exit code 0 after a normal end; with no IPX driver it ends the program with exit code 1.
int main();

}  // namespace console
