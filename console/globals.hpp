// The shared globals through which the main loop, the select box and the actions hand control
// to one another.
#pragma once

#include <array>
#include <cstdint>

namespace console {

extern std::array<char, 80> filename;           // menu file the next menu load opens
extern std::int16_t levelsdeep;                 // menu levels open
extern std::array<char, 80> lastdisplayedtext;  // displayed text of the last choice, or "NULL"
extern std::array<char, 80> lasthiddentext;     // hidden text of the last choice, or "NULL"

// All back to zero, as at load (tests).
void reset_globals();

}  // namespace console
