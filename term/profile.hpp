// What the front end knows about the terminal it runs on: the type it drives it as, how many
// colours it shows, how it sets the cursor shape, whether it has an alternate screen, and the
// keypad mode strings. Read from TERM, COLORTERM, TMUX and STY and the terminfo database.
#pragma once

#include <string>

#include "term/painter.hpp"
#include "term/ansi_colours.hpp"

namespace term {

struct terminal_profile {
    bool usable = true;         // false: a terminal that cannot place the cursor
    std::string termtype;       // the type the key decoder is built for
    bool fallback = false;      // TERM was unknown; termtype is a stand-in
    colour_depth depth = colour_depth::ansi16;
    cursor_shape_control shape = cursor_shape_control::decscusr;
    bool alternate_screen = true;
    output_capabilities output;  // the shorter forms the painter may use
    std::string keypad_on = "\x1b=", keypad_off = "\x1b>";
};

// `term` and `colorterm` as the environment gives them (null when unset); `multiplexed`: the
// program runs inside tmux or GNU screen, whatever TERM says.
terminal_profile profile_for(const char* term, const char* colorterm, bool force_16_colours, bool multiplexed);
// The same, with `multiplexed` from the environment (TMUX or STY set).
terminal_profile profile_for(const char* term, const char* colorterm, bool force_16_colours);

}  // namespace term
