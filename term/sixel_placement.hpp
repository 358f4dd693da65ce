// Where a sixel picture goes and how large it is drawn: the picture's cells on the terminal,
// in pixels, at the PC's 4:3 shape.
#pragma once

#include "term/renderer.hpp"
#include "term/session.hpp"

namespace term {

struct pixel_box {
    int width = 0, height = 0;
};

// The size in pixels of a picture placed at `where` on a terminal of `size` (cells of 10x20
// pixels when the terminal does not say its pixel size). It keeps 4:3 and stops a line short of
// the terminal's bottom line, where a picture would scroll the screen.
pixel_box sixel_box(const session::size& size, const layout& where);

}  // namespace term
