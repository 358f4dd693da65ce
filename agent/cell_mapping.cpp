// Unicode to code page 437 with look-alikes, and terminal colours to PC colours.
#include "agent/cell_mapping.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>

#include "pc/text_encoding.hpp"

namespace agent {
namespace {

// xterm's default palette for the 16 ANSI colours.
constexpr std::array<pc::rgb, 16> xterm_base = {{
    {0, 0, 0}, {205, 0, 0}, {0, 205, 0}, {205, 205, 0}, {0, 0, 238}, {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
    {127, 127, 127}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {92, 92, 255}, {255, 0, 255}, {0, 255, 255},
    {255, 255, 255},
}};

int squared_distance(pc::rgb a, pc::rgb b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    // Weighted as the eye weighs the primaries, so that greys stay grey.
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

}  // namespace

std::uint8_t cp437_of(char32_t u) {
    if (u == 0) return ' ';
    return pc::cp437_near(u);  // the one table of look-alikes, shared with the text files
}

std::uint8_t pc_colour_of_ansi(int ansi) {
    // ANSI orders the colours red-green-yellow-blue-magenta-cyan; the PC blue-green-cyan-red.
    static constexpr std::array<std::uint8_t, 8> base = {0, 4, 2, 6, 1, 5, 3, 7};
    ansi &= 15;
    return static_cast<std::uint8_t>(base[static_cast<std::size_t>(ansi & 7)] | (ansi & 8));
}

pc::rgb xterm_colour(int index) {
    index &= 255;
    if (index < 16) return xterm_base[static_cast<std::size_t>(index)];
    if (index < 232) {
        static constexpr std::array<std::uint8_t, 6> level = {0, 95, 135, 175, 215, 255};
        const int i = index - 16;
        return {level[static_cast<std::size_t>(i / 36)], level[static_cast<std::size_t>(i / 6 % 6)],
                level[static_cast<std::size_t>(i % 6)]};
    }
    const auto grey = static_cast<std::uint8_t>(8 + (index - 232) * 10);
    return {grey, grey, grey};
}

std::uint8_t nearest_pc_colour(pc::rgb c, bool background) {
    // A colour is judged against the PC's own palette and against xterm's 16 colours, which are
    // what programs that write RGB values mostly mean by them (xterm's bright red is FF0000).
    int best = 0, best_distance = std::numeric_limits<int>::max();
    auto consider = [&](pc::rgb candidate, std::uint8_t pc) {
        if (background && pc >= 8) return;
        const int d = squared_distance(c, candidate);
        if (d < best_distance) best = pc, best_distance = d;
    };
    for (std::uint8_t i = 0; i < 16; ++i) consider(pc::vga_colour(i), i);
    for (int ansi = 0; ansi < 16; ++ansi) consider(xterm_base[static_cast<std::size_t>(ansi)], pc_colour_of_ansi(ansi));
    return static_cast<std::uint8_t>(best);
}

std::uint8_t pc_attribute(std::uint8_t foreground, std::uint8_t background, bool blink) {
    return static_cast<std::uint8_t>((blink ? 0x80 : 0) | (background & 7) << 4 | (foreground & 15));
}

}  // namespace agent
