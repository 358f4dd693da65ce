// The 16 PC text colours as the VGA palette shows them.
#pragma once

#include <cstdint>

namespace pc {

struct rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend constexpr bool operator==(rgb, rgb) = default;
};

// The colour the VGA shows for PC colour 0-15 (the bits above the fourth are ignored).
rgb vga_colour(std::uint8_t pc_colour);

}  // namespace pc
