// Drawing into the graphics memory at A000h: one bit per pixel, leftmost pixel in the highest bit,
// 80 bytes a line, as modes 10h, 11h and 12h keep it; a set bit is a lit (white) pixel.
#pragma once

#include <string_view>

namespace agent {

inline constexpr int bitmap_width = 640;
inline constexpr int bitmap_bytes_per_line = bitmap_width / 8;

int bitmap_height();  // lines of the current graphics mode: 350 or 480

void set_pixel(int x, int y, bool lit);  // outside the picture: nothing
void fill_rect(int x, int y, int width, int height, bool lit);
void draw_circle(int cx, int cy, int radius);
// Digits 0-9, ':' and ' ' in a 5x7 font, each dot `scale` pixels square.
void draw_digits(int x, int y, std::string_view text, int scale);

}  // namespace agent
