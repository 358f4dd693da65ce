// The sixteen colours of the PC's text attributes and border, by name: bits 0-3 of an attribute
// are the foreground, bits 4-6 the background (the first eight), bit 7 blink.
#pragma once

#include <cstdint>

namespace pc::colour {

inline constexpr std::uint8_t black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6,
                              light_grey = 7, dark_grey = 8, light_blue = 9, light_green = 10, light_cyan = 11,
                              light_red = 12, light_magenta = 13, yellow = 14, white = 15;

}  // namespace pc::colour
