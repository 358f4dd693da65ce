// The console's own screen: the shaded work area and the title bar across its top four rows.
#pragma once

#include <cstdint>
#include <string_view>

namespace toolkit {

inline constexpr std::uint8_t workarea_color = 0x6E;  // yellow on brown
inline constexpr std::uint8_t light_shade = 176;      // ░

// The whole screen in light shade, yellow on brown; the whole screen the console window, the
// cursor at (1, 1).
void blankworkarea();

// A single-line box over rows 1 to 4 in yellow on brown: `name1` at the left and `name2` at the
// right of row 2, `name3` centred on row 3. Each text is kept between the box's sides. Expects
// the window and cursor blankworkarea() leaves; ends with the cursor at (1, 5).
void programtitle(std::string_view name1, std::string_view name2, std::string_view name3);

}  // namespace toolkit
