// The keys of each screen.
#include <array>

#include "watch/ui/canvas.hpp"
#include "watch/ui/views.hpp"

namespace watch {
namespace {

struct line {
    std::string_view keys, what;
};
constexpr std::array<line, 12> overview_keys{{
    {"Arrow keys", "move between tiles (PgUp/PgDn a page, Home/End)"},
    {"m", "mark or unmark the selected tile"},
    {"Ctrl+]", "type into every marked station at once (again: stop)"},
    {"R", "reboot the selected station, after a confirmation (needs a key)"},
    {"Enter", "the selected station's screen, full size and live"},
    {"t", "thumbnails as a scaled picture or as a crop in real characters"},
    {"l, Tab", "the list of every station (sort, filter by name)"},
    {"?", "these keys"},
    {"q, Escape", "leave kestro-watch"},
    {"", ""},
    {"", "Tiles: name; state (answering, silent N s, no route),"},
    {"", "video mode and round trip; the station's screen."},
}};
constexpr std::array<line, 8> list_keys{{
    {"Typing", "filters by name (Backspace takes back a character)"},
    {"Up/Down, PgUp/PgDn", "move"},
    {"Left/Right", "sort by another column"},
    {"Ctrl+R", "reverse the order"},
    {"Enter", "the selected station's screen, full size and live"},
    {"Tab", "back to the tiles"},
    {"Escape", "clears the filter, then back to the tiles"},
    {"?", "these keys"},
}};
constexpr std::array<line, 6> full_keys{{
    {"Ctrl+]", "take control: every key goes to the station (again: give it back)"},
    {"Escape", "back to where you were"},
    {"s", "save the screen as a PNG picture and as UTF-8 text"},
    {"r", "start or stop recording the screen (asciicast v2)"},
    {"?", "these keys"},
    {"", "The bottom line: name, address, mode, round trip."},
}};

template <std::size_t N>
void draw_lines(term::grid& g, std::string_view title, const std::array<line, N>& lines) {
    put_text(g, 1, 2, title, {term::default_colour, term::default_colour, true});
    int row = 3;
    for (const line& l : lines) {
        put_text(g, row, 2, l.keys, {term::default_colour, term::default_colour, true}, 20);
        put_text(g, row, 24, l.what, {});
        ++row;
    }
}

}  // namespace

void draw_help(term::grid& g, help_for which) {
    clear(g);
    switch (which) {
        case help_for::overview: draw_lines(g, "kestro-watch: the tiles", overview_keys); break;
        case help_for::list: draw_lines(g, "kestro-watch: the list", list_keys); break;
        case help_for::full: draw_lines(g, "kestro-watch: the full view", full_keys); break;
    }
    draw_key_line(g, "", "any key goes back");
}

}  // namespace watch
