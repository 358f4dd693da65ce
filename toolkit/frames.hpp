// Framed text windows: the double frame with its title, the shadow, and the window that pushes
// the stack, draws both and leaves its interior as the console window.
#pragma once

#include <cstdint>
#include <string_view>

namespace toolkit {

// Frame characters (code page 437).
inline constexpr std::uint8_t frame_top_left = 201;      // ╔
inline constexpr std::uint8_t frame_top_right = 187;     // ╗
inline constexpr std::uint8_t frame_bottom_left = 200;   // ╚
inline constexpr std::uint8_t frame_bottom_right = 188;  // ╝
inline constexpr std::uint8_t frame_horizontal = 205;    // ═
inline constexpr std::uint8_t frame_vertical = 186;      // ║

// Pushes the window stack, shadows, clears the rectangle in `wincolor` (without blink), frames
// it in `bordercolor` with `title` on its top edge, and makes the interior the console window
// with the cursor at its first cell. The caller closes it with popwindow().
void displaytextwindow(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t wincolor,
                       std::uint8_t bordercolor, std::string_view title, std::uint8_t shadowon);

// The double frame of the rectangle in `color`, the title " title " centred on its top edge
// through standard output (so it takes the frame colour) and cut at the frame's right corner;
// leaves the interior as the console window.
void borderwindow(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t color,
                  std::string_view title);

// Darkens (attribute AND 7) the cells a window's shadow covers: columns x1+2 to x2+2 and rows
// y1+1 to y2+1, cut at the screen's edge. Characters stay.
void shadow(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);

}  // namespace toolkit
