// The graphics renderer: a two-colour page of display memory (one bit a pixel, leftmost pixel
// in the highest bit, 80 bytes a line) scaled to the terminal, either as Unicode braille cells
// or as a sixel image for terminals that draw pixels.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "term/grid.hpp"
#include "term/renderer.hpp"

namespace term {

// Whether the scaled-down pixel covering source pixels [x0,x1) x [y0,y1) is lit: lit when a
// fifth of its source pixels are, so that one-pixel lines survive the scaling.
bool sample_lit(std::span<const std::uint8_t> bits, int width, int height, int x0, int x1, int y0, int y1);

// Draws the page (width x height pixels) into the layout's picture area of `g`, white on black,
// 2x4 dots a cell.
void draw_braille(std::span<const std::uint8_t> bits, int width, int height, const layout& where, grid& g);

// A sixel image of the page scaled to out_width x out_height pixels, black and white, from the
// DCS introducer to the string terminator. With a larger canvas (canvas_width x canvas_height)
// the picture stands in its middle and the rest of the canvas is black: every pixel of the
// cells under the image is painted, none is left to the terminal's own background.
std::string sixel_image(std::span<const std::uint8_t> bits, int width, int height, int out_width, int out_height,
                        int canvas_width = 0, int canvas_height = 0);

}  // namespace term
