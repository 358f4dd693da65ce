// Unicode to code page 437 with look-alikes, and terminal colours to PC colours.
#include "agent/cell_mapping.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>

#include "pc/cp437.hpp"

namespace agent {
namespace {

// Characters that code page 437 lacks, drawn with the nearest one it has. Sorted by code point.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 64> look_alikes = {{
    {0x00A6, '|'},  {0x00A8, '"'},  {0x00A9, 'c'},  {0x00AE, 'r'},  {0x00AF, '-'},  {0x00B3, '3'},
    {0x00B4, '\''}, {0x00B8, ','},  {0x00B9, '1'},  {0x00D7, 'x'},
    {0x2010, '-'},  {0x2011, '-'},  {0x2012, '-'},  {0x2013, '-'},  {0x2014, '-'},  {0x2015, 0xC4},
    {0x2018, '\''}, {0x2019, '\''}, {0x201A, ','},  {0x201C, '"'},  {0x201D, '"'},  {0x201E, '"'},
    {0x2026, '.'},  {0x2032, '\''}, {0x2033, '"'},  {0x2039, '<'},  {0x203A, '>'},  {0x2212, '-'},
    {0x2501, 0xC4}, {0x2503, 0xB3}, {0x2504, 0xC4}, {0x2505, 0xC4}, {0x2506, 0xB3}, {0x2507, 0xB3},
    {0x2508, 0xC4}, {0x2509, 0xC4}, {0x250A, 0xB3}, {0x250B, 0xB3}, {0x250F, 0xDA}, {0x2513, 0xBF},
    {0x2517, 0xC0}, {0x251B, 0xD9}, {0x2523, 0xC3}, {0x252B, 0xB4}, {0x2533, 0xC2}, {0x253B, 0xC1},
    {0x254B, 0xC5}, {0x254C, 0xC4}, {0x254E, 0xB3}, {0x256D, 0xDA}, {0x256E, 0xBF}, {0x256F, 0xD9},
    {0x2570, 0xC0}, {0x2594, 0xDF}, {0x2595, 0xDE}, {0x25B6, 0x10}, {0x25B8, 0x10}, {0x25C0, 0x11},
    {0x25C2, 0x11}, {0x25CF, 0x07}, {0x2713, 0xFB}, {0x2714, 0xFB}, {0x2717, 'x'},  {0x2718, 'x'},
}};

// The plain letter of each accented Latin-1 letter U+00C0-U+00FF.
constexpr char latin1_letters[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/ouuuuypy";

std::optional<std::uint8_t> look_alike(char32_t u) {
    auto it = std::lower_bound(look_alikes.begin(), look_alikes.end(), u,
                               [](const auto& entry, char32_t key) { return entry.first < key; });
    if (it != look_alikes.end() && it->first == u) return it->second;
    if (u >= 0x00C0 && u <= 0x00FF) return static_cast<std::uint8_t>(latin1_letters[u - 0x00C0]);
    if (u >= 0x2581 && u <= 0x2587) return 0xDC;  // lower eighths: the lower half block
    if (u >= 0x2589 && u <= 0x258B) return 0xDB;  // wide left blocks: the full block
    if (u >= 0x258D && u <= 0x258F) return 0xDD;  // narrow left blocks: the left half block
    return std::nullopt;
}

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
    if (const auto exact = pc::cp437_from_unicode(u)) return *exact;
    if (const auto similar = look_alike(u)) return *similar;
    return '?';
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
