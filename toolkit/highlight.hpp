// Operations on one row, or all rows, of the current console window that touch display memory
// only where they must: the highlight bar (attribute bytes of a row) and the scroll by one line.
#pragma once

#include <cstdint>

namespace toolkit {

inline constexpr std::uint8_t lowlight_color = 0x1E;  // yellow on blue

// Paints the attribute bytes of `row` of the current window (1-based; limited to 1 ..
// screenheight) in `normalcolor`; characters stay.
void highlight_on(std::int16_t row, std::uint8_t normalcolor);
void highlight_off(std::int16_t row, std::uint8_t normalcolor);
// The same in 0x1E: the chosen row while its action runs.
void lowlight(std::int16_t row);

// Scrolls the current window's contents `lines` lines (at most its height): down for
// `direction` 0, up otherwise; the freed lines are blank in the current colour. The cursor stays.
// One scroll of n lines leaves the window as n scrolls of one line do.
void scrollwindow(std::uint8_t direction, std::uint8_t lines = 1);

}  // namespace toolkit
