// The keys of each screen, short enough for 80 columns and 25 rows.
#include <array>

#include "watch/ui/canvas.hpp"
#include "watch/ui/views.hpp"

namespace watch {
namespace {

struct line {
    std::string_view keys, what;
};
constexpr std::array<line, 21> overview_keys{{
    {"Arrows, mouse", "select a tile (PgUp/PgDn a page, Home/End, wheel)"},
    {"Enter, double click", "the selected station's screen, full size and live"},
    {"m, a, A, c", "mark the tile; mark every tile shown; all; clear"},
    {"Ctrl+]", "type into every marked station at once (again: stop)"},
    {"M", "a message to the marked stations (else the selected one)"},
    {"L, U", "lock them (keyboard ignored, a notice); unlock them"},
    {"R, P, W", "reboot them, switch them off, wake them"},
    {"f", "show every state, or only answering, silent, no route,"},
    {"", "in control or marked"},
    {"/", "filter by name (Enter keeps it, Escape clears it)"},
    {"s, S", "sort by another column; reverse the order"},
    {"+, -", "larger or smaller tiles"},
    {"t", "thumbnails as pictures or as real characters"},
    {"l, Tab", "the list of every station"},
    {"?", "these keys"},
    {"q, Escape", "leave (Escape first clears a filter)"},
    {"", "A heading over each menu's tiles (sorted by menu);"},
    {"", "tiles: name, state, video mode, round trip, screen."},
    {"", "The bottom line: marked, the tiles on screen"},
    {"", "(13-24 of 32), the filter, how many answer."},
    {"", "Commands and control need an identity (--identity)."},
}};
constexpr std::array<line, 9> list_keys{{
    {"Typing", "filters by name (Backspace takes back a character)"},
    {"Up/Down, PgUp/PgDn", "move"},
    {"Left/Right", "sort by another column"},
    {"Ctrl+R", "reverse the order"},
    {"Ctrl+F", "filter by state (as f in the tiles)"},
    {"Enter", "the selected station's screen, full size and live"},
    {"Tab", "back to the tiles"},
    {"Escape", "clears the filter, then back to the tiles"},
    {"?", "these keys (with an empty filter)"},
}};
constexpr std::array<line, 9> full_keys{{
    {"Ctrl+]", "take control: every key goes to the station"},
    {"", "(Ctrl+] again gives it back)"},
    {"Escape, q", "back to where you were"},
    {"s", "save the screen as a PNG picture and as UTF-8 text"},
    {"r", "start or stop recording the screen (asciicast v2)"},
    {"i", "the status line again, on an 80x25 terminal"},
    {"?", "these keys"},
    {"", ""},
    {"", "The bottom line: name, address, mode, round trip."},
}};

template <std::size_t N>
void draw_lines(term::grid& g, std::string_view title, const std::array<line, N>& lines, const theme& t) {
    put_text(g, 1, 2, title, t.heading);
    int row = 3;
    for (const line& l : lines) {
        put_text(g, row, 2, l.keys, {term::default_colour, term::default_colour, true}, 20);
        put_text(g, row, 23, l.what, {});
        ++row;
    }
}

}  // namespace

void draw_help(term::grid& g, help_for which, const theme& colours) {
    clear(g);
    switch (which) {
        case help_for::overview: draw_lines(g, "kestro-watch: the tiles", overview_keys, colours); break;
        case help_for::list: draw_lines(g, "kestro-watch: the list", list_keys, colours); break;
        case help_for::full: draw_lines(g, "kestro-watch: the full view", full_keys, colours); break;
    }
    draw_key_line(g, "", {"any key goes back"}, colours.bar);
}

}  // namespace watch
