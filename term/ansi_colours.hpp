// The 16 PC text colours on a terminal: the VGA palette for terminals with 24-bit colour, the
// matching ANSI colour numbers for the others, and the SGR parameters that select them.
#pragma once

#include <cstdint>
#include <string>

#include "pc/palette.hpp"

namespace term {

// What a terminal can show.
enum class colour_depth {
    ansi8,       // 8 colours; bright foregrounds through bold
    ansi16,      // the 16 ANSI colours (90-97 and 100-107 for the bright ones)
    truecolour,  // 24-bit colour: the VGA palette itself
};

// Colour index that means "the terminal's own default" (outside the PC picture).
inline constexpr std::uint8_t default_colour = 0xFF;

std::uint8_t ansi_colour(std::uint8_t pc_colour);  // ANSI number 0-15 of PC colour 0-15

// Appends the SGR parameters (without the CSI and the final `m`, each preceded by ';') that
// select PC colour `pc_colour` (or default_colour) as foreground or background.
void append_colour_sgr(std::string& out, std::uint8_t pc_colour, bool background, colour_depth depth);

}  // namespace term
