// Pixels, rectangles, circles and big digits on the 640-pixel-wide graphics page.
#include "agent/bitmap.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "pc/memory.hpp"
#include "pc/video_bios.hpp"

namespace agent {
namespace {

// 5x7 glyphs, one row a byte, the leftmost dot in bit 4.
using glyph = std::array<std::uint8_t, 7>;
constexpr std::array<glyph, 10> digit_glyphs = {{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
}};
constexpr glyph colon_glyph = {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00};
constexpr glyph blank_glyph = {};

const glyph& glyph_of(char c) {
    if (c >= '0' && c <= '9') return digit_glyphs[static_cast<std::size_t>(c - '0')];
    return c == ':' ? colon_glyph : blank_glyph;
}

// A pixel known to be on the screen.
void put_pixel(int x, int y, bool lit) {
    const auto offset = static_cast<std::uint16_t>(y * bitmap_bytes_per_line + x / 8);
    const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
    const std::uint8_t old = pc::peek(pc::graphics_segment, offset);
    pc::poke(pc::graphics_segment, offset, lit ? old | bit : old & ~bit);
}

}  // namespace

int bitmap_height() {
    const pc::mode_geometry g = pc::geometry_of(pc::current_mode());
    return g.graphics ? g.rows : 0;
}

void set_pixel(int x, int y, bool lit) {
    if (x < 0 || y < 0 || x >= bitmap_width || y >= bitmap_height()) return;
    put_pixel(x, y, lit);
}

// The rectangle clipped to the screen once, then its pixels set without a check each: the demo
// redraws whole screens of them every second while it answers.
void fill_rect(int x, int y, int width, int height, bool lit) {
    const int left = std::max(x, 0), right = std::min(x + width, bitmap_width);
    const int top = std::max(y, 0), bottom = std::min(y + height, bitmap_height());
    for (int row = top; row < bottom; ++row)
        for (int col = left; col < right; ++col) put_pixel(col, row, lit);
}

void draw_circle(int cx, int cy, int radius) {
    // Midpoint circle: the eight symmetric points of each step.
    int x = radius, y = 0, err = 1 - radius;
    while (x >= y) {
        const std::array<std::pair<int, int>, 8> points{
            {{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}}};
        for (auto [dx, dy] : points) set_pixel(cx + dx, cy + dy, true);
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
}

void draw_digits(int x, int y, std::string_view text, int scale) {
    for (char c : text) {
        const glyph& g = glyph_of(c);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g[static_cast<std::size_t>(row)] & (0x10 >> col))
                    fill_rect(x + col * scale, y + row * scale, scale, scale, true);
        x += 6 * scale;
    }
}

}  // namespace agent
