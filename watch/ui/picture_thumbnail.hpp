// The scaled picture of a screen, made by libchafa: as a sixel image of a given size in pixels
// for terminals that draw them, else as symbols (block and line characters in the 16 colours)
// in a rectangle of cells.
#pragma once

#include <memory>
#include <string>

#include "term/grid.hpp"
#include "watch/pictures/raster.hpp"

namespace watch {

class chafa_drawer {
public:
    chafa_drawer();
    ~chafa_drawer();
    chafa_drawer(const chafa_drawer&) = delete;
    chafa_drawer& operator=(const chafa_drawer&) = delete;

    // Draws `image` scaled into the rectangle (rows x cols cells at top, left) of `g`.
    void draw_symbols(const rgb_image& image, term::grid& g, int top, int left, int rows, int cols);
    // A sixel image of `image` that fills `cols` x `rows` cells of `cell_width` x `cell_height` pixels.
    std::string sixel(const rgb_image& image, int rows, int cols, int cell_width, int cell_height);

    struct state;

private:
    std::unique_ptr<state> state_;
};

}  // namespace watch
