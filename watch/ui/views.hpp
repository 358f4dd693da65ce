// The screens of kestro-watch, each drawn whole into a grid the size of the terminal: the
// overview of tiles, the list, a station's full view and the key help. What changed on the
// terminal is then the painter's business.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "term/grid.hpp"
#include "watch/menu_tree/menu_walk.hpp"
#include "watch/stations/poller.hpp"
#include "watch/stations/station_table.hpp"
#include "watch/ui/key_line.hpp"
#include "watch/ui/terminal.hpp"
#include "watch/ui/theme.hpp"
#include "watch/ui/tile_layout.hpp"

namespace watch {

enum class thumbnail_kind { picture, text };

struct view_context {
    const std::vector<menu_station>& stations;
    const poller& polls;
    clock::time_point now;
    std::string message;  // shown on the key line for a while
    const theme& colours = dark_theme;
    const std::vector<std::string>* tile_notes = nullptr;  // a few words on each tile's name row
    const std::set<std::size_t>* marked = nullptr;
    bool in_control = false;  // keys go to stations: the bottom line says so in its own colour
};

// The colours that mark control, on the bottom line and on a tile's note: bright white on
// magenta, apart from every other state's (a silent station's line is white on red).
inline constexpr std::uint8_t control_foreground = 15, control_background = 5;
// Whether a tile's note is about keys going to the station.
bool note_is_control(const std::string& note);

// What a thumbnail drawer may add besides cells: pictures in pixels.
class thumbnail_painter {
public:
    virtual ~thumbnail_painter() = default;
    // Draws station `i`'s screen into the rectangle; may add a picture to `pictures`.
    virtual void draw(std::size_t i, const screen_copy& copy, term::grid& g, int top, int left, int rows, int cols,
                      std::vector<picture>& pictures) = 0;
};

// The tiles of `shown` (station indices in the order shown) as `l` places them; `selected`
// indexes `shown`. `summary` and `keys` go on the bottom line.
struct overview_frame {
    const std::vector<std::size_t>& shown;
    const tile_layout& layout;
    int selected = 0;
    std::string summary;
    std::vector<std::string_view> keys;
};
void draw_overview(term::grid& g, const view_context& c, const overview_frame& f, thumbnail_painter& thumbnails,
                   std::vector<picture>& pictures);
// "3 marked  13-24 of 32 (silent)": what the bottom line of the tiles says without a message.
std::string overview_summary(const view_context& c, const std::vector<std::size_t>& shown, const tile_layout& l,
                             const list_order& order, std::size_t selected_station);

// The rows of the list shown: from `first` on, as many as fit.
int list_rows(const term::grid& g);
void draw_list(term::grid& g, const view_context& c, const list_order& order, const std::vector<std::size_t>& shown,
               int selected, int first);

struct full_view_state {
    std::size_t station = 0;
    bool recording = false;
    std::string indicators;  // more marks for the status line (added by other features)
    bool in_control = false;  // the status line in control's colours
    // Where the station's screen takes every row of the terminal, the status line is drawn over
    // its last row only while this holds (a while after anything changed).
    bool status_over_screen = true;
};
// `sixel`: graphics screens are left to be drawn as a picture (added to `pictures`).
void draw_full(term::grid& g, term::cursor_state& cursor, const view_context& c, const full_view_state& v, bool sixel,
               int pixel_width, int pixel_height, std::vector<picture>& pictures);
// Whether the station's screen leaves no row for the status line on this terminal.
bool full_view_needs_every_row(const station_status& st, int rows, int cols);
// The full view's status words (name, address, mode, round trip), for the line and the title.
// `detail`: 2 all, 1 without the mode's description, 0 without the address either.
std::string full_status_text(const view_context& c, const full_view_state& v, int detail = 2);

enum class help_for { overview, list, full };
void draw_help(term::grid& g, help_for which, const theme& colours);

}  // namespace watch
