// The colours of kestro-watch's screens for a dark or a light terminal background: the states
// in colours that read on either (light green and yellow vanish on white), the selected and
// the marked tiles, the bars. Text of no particular role stays in the terminal's own colours.
#pragma once

#include <cstdint>

#include "watch/stations/poller.hpp"
#include "watch/ui/canvas.hpp"

namespace watch {

struct theme {
    bool light = false;
    std::uint8_t answering, silent, no_route, waiting;
    pen dim, note, selected, marked, marked_selected, bar, alert_bar, control_bar, heading;

    std::uint8_t state_colour(health h) const {
        switch (h) {
            case health::answering: return answering;
            case health::silent: return silent;
            case health::no_route: return no_route;
            case health::waiting: return waiting;
        }
        return term::default_colour;
    }
};

// PC colours: 0 black, 1 blue, 2 green, 4 red, 5 magenta, 6 brown, 7 light grey, 8 dark grey,
// 10 light green, 11 light cyan, 12 light red, 14 yellow, 15 white. Control is bright white on
// magenta everywhere (apart from every state's colour); a marked tile's name is black on yellow.
inline constexpr std::uint8_t plain = term::default_colour;
inline constexpr pen control_pen{15, 5};
inline constexpr theme dark_theme{false,  10,          12,     8,       14,         {8, plain}, {11, plain},
                                  {0, 11}, {0, 14},    {0, 11}, {0, 7},  {15, 4},    control_pen, {15, plain, true}};
inline constexpr theme light_theme{true,   2,          4,      8,       6,          {8, plain}, {1, plain},
                                   {0, 11}, {0, 14},   {0, 11}, {0, 7},  {15, 4},    control_pen, {0, plain, true}};

}  // namespace watch
