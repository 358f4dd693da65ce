// Where a sixel picture goes and how large it is drawn: the picture's cells on the terminal,
// in pixels, at the PC's 4:3 shape.
#pragma once

#include "term/renderer.hpp"
#include "term/session.hpp"

namespace term {

struct pixel_box {
    int width = 0, height = 0;
    friend constexpr bool operator==(pixel_box, pixel_box) = default;
};

// The image over the picture's cells (sixel_rows of them) and the 4:3 picture inside it.
struct sixel_geometry {
    pixel_box canvas, picture;
};

// The sizes in pixels of a picture placed at `where` on a terminal of `size` (cells of 10x20
// pixels when the terminal does not say its pixel size): the canvas covers every cell the
// renderer leaves to the image, the picture keeps 4:3 within it.
sixel_geometry sixel_box(const session::size& size, const layout& where);

}  // namespace term
