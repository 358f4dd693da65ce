// The PC colours as ANSI colour numbers and SGR parameters.
#include "term/ansi_colours.hpp"

#include <array>

namespace term {
namespace {

// The PC orders its colour bits blue, green, red; ANSI orders them red, green, blue.
constexpr std::array<std::uint8_t, 8> pc_to_ansi = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(std::string& out, int n) {
    out += ';';
    out += std::to_string(n);
}

}  // namespace

std::uint8_t ansi_colour(std::uint8_t pc_colour) {
    return static_cast<std::uint8_t>((pc_colour & 0x08) | pc_to_ansi[pc_colour & 0x07]);
}

void append_colour_sgr(std::string& out, std::uint8_t pc_colour, bool background, colour_depth depth) {
    if (pc_colour == default_colour) {
        append_number(out, background ? 49 : 39);
        return;
    }
    if (depth == colour_depth::truecolour) {
        const pc::rgb c = pc::vga_colour(pc_colour);
        append_number(out, background ? 48 : 38);
        append_number(out, 2);
        append_number(out, c.r);
        append_number(out, c.g);
        append_number(out, c.b);
        return;
    }
    const std::uint8_t ansi = ansi_colour(pc_colour);
    const bool bright = ansi >= 8 && depth == colour_depth::ansi16;
    // On 8-colour terminals the caller adds bold for a bright foreground; a bright background
    // falls back to its dark half.
    append_number(out, (background ? 40 : 30) + (bright ? 60 : 0) + (ansi & 7));
}

}  // namespace term
