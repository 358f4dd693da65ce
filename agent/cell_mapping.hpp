// Turning a Unicode terminal cell back into a PC text cell: a character of code page 437 (the
// exact one where it has it, a look-alike where it does not) and colours among the 16 PC
// colours (8 for the background, whose bit 3 is the blink bit).
#pragma once

#include <cstdint>

#include "pc/palette.hpp"

namespace agent {

// The code page 437 byte that shows `u`, or the nearest look-alike, or '?'.
std::uint8_t cp437_of(char32_t u);

// PC colour 0-15 of ANSI colour number 0-15 (ANSI 1 is red, PC 1 is blue).
std::uint8_t pc_colour_of_ansi(int ansi);
// The colour of xterm's 256-colour palette entry `index`.
pc::rgb xterm_colour(int index);
// The nearest PC colour to `c`, judged against the VGA palette and xterm's 16 colours: among
// all 16, or among the first 8 for a background.
std::uint8_t nearest_pc_colour(pc::rgb c, bool background);

// A PC attribute byte from foreground 0-15 and background 0-15 (a bright background becomes
// its dark version) and the blink bit.
std::uint8_t pc_attribute(std::uint8_t foreground, std::uint8_t background, bool blink);

}  // namespace agent
