// The bottom line of every screen: a message or summary on the left, the keys on the right.
// When both do not fit, the keys give way from the last but one (the key help "? keys" stays
// while it can); a message too long for the line takes the line above too, broken at a blank.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/grid.hpp"
#include "watch/ui/canvas.hpp"

namespace watch {

struct key_line_text {
    std::vector<std::string> message_lines;  // one, or two for a long message (the first above)
    std::string keys;                        // what is left of the keys, "" for none
};
key_line_text fit_key_line(std::string_view left, const std::vector<std::string_view>& keys, int width);

// Draws it on the last row (and the one above for a long message) in `bar`.
void draw_key_line(term::grid& g, std::string_view left, const std::vector<std::string_view>& keys, pen bar);

}  // namespace watch
