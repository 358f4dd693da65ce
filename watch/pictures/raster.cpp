// Drawing screens into pixels.
#include "watch/pictures/raster.hpp"

#include <algorithm>

#include "term/display.hpp"
#include "pc/palette.hpp"
#include "term/renderer.hpp"

namespace watch {
namespace {

void draw_text(const screen_copy& copy, const term::mode_shape& shape, const psf_font& font, rgb_image& img) {
    const int scale = shape.columns == 40 ? 2 : 1;
    const bool mono = shape.kind == term::display_kind::mono_text;
    const int cell_w = font.width() * scale;
    for (int row = 0; row < shape.rows; ++row) {
        for (int col = 0; col < shape.columns; ++col) {
            const std::size_t at = 2 * (static_cast<std::size_t>(row) * shape.columns + col);
            const std::uint8_t ch = copy.bytes[at], attribute = copy.bytes[at + 1];
            std::uint8_t fg = attribute & 0x0F, bg = attribute >> 4 & 0x07;
            bool underline = false, visible = true;
            if (mono) {
                const term::mono_look look = term::mono_attribute(attribute);
                fg = look.fg, bg = look.bg, underline = look.underline, visible = look.visible;
            }
            const pc::rgb fore = pc::vga_colour(fg), back = pc::vga_colour(bg);
            for (int y = 0; y < font.height(); ++y) {
                const bool line = underline && y == font.height() - 1;
                std::uint8_t* p = &img.pixels[3 * (static_cast<std::size_t>(row * font.height() + y) * img.width +
                                                   static_cast<std::size_t>(col * cell_w))];
                for (int x = 0; x < cell_w; ++x, p += 3) {
                    const pc::rgb& c = visible && (line || font.pixel(ch, x / scale, y)) ? fore : back;
                    p[0] = c.r, p[1] = c.g, p[2] = c.b;
                }
            }
        }
    }
}

void draw_graphics(const screen_copy& copy, const term::mode_shape& shape, rgb_image& img) {
    const pc::rgb white = pc::vga_colour(15), black = pc::vga_colour(0);
    std::uint8_t* p = img.pixels.data();
    for (int y = 0; y < shape.rows; ++y) {
        for (int x = 0; x < shape.columns; ++x, p += 3) {
            const std::size_t at = static_cast<std::size_t>(y) * term::graphics_bytes_per_line + static_cast<std::size_t>(x / 8);
            const pc::rgb& c = (copy.bytes[at] >> (7 - x % 8) & 1) ? white : black;
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    }
}

}  // namespace

rgb_image draw_screen(const screen_copy& copy, const psf_font& font) {
    rgb_image img;
    if (!copy.valid) return img;
    const term::mode_shape shape = term::shape_of(copy.mode);
    if (shape.kind == term::display_kind::blank) return img;
    const bool graphics = shape.kind == term::display_kind::graphics;
    const std::size_t needed = graphics ? static_cast<std::size_t>(term::graphics_bytes_per_line) * shape.rows
                                        : 2u * static_cast<std::size_t>(shape.columns) * shape.rows;
    if (copy.bytes.size() < needed) return img;
    img.width = graphics ? shape.columns : shape.columns * font.width() * (shape.columns == 40 ? 2 : 1);
    img.height = graphics ? shape.rows : shape.rows * font.height();
    img.pixels.resize(3 * static_cast<std::size_t>(img.width) * img.height);
    if (graphics) draw_graphics(copy, shape, img);
    else draw_text(copy, shape, font, img);
    return img;
}

rgb_image shrink_image(const rgb_image& image, int width, int height) {
    rgb_image out;
    if (image.width == 0 || image.height == 0) return out;
    out.width = std::clamp(width, 1, image.width);
    out.height = std::clamp(height, 1, image.height);
    out.pixels.resize(3 * static_cast<std::size_t>(out.width) * out.height);
    std::uint8_t* p = out.pixels.data();
    for (int y = 0; y < out.height; ++y) {
        const int y0 = y * image.height / out.height, y1 = std::max(y0 + 1, (y + 1) * image.height / out.height);
        for (int x = 0; x < out.width; ++x, p += 3) {
            const int x0 = x * image.width / out.width, x1 = std::max(x0 + 1, (x + 1) * image.width / out.width);
            unsigned sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const std::uint8_t* q = &image.pixels[3 * (static_cast<std::size_t>(sy) * image.width + x0)];
                for (int sx = x0; sx < x1; ++sx, q += 3) sum[0] += q[0], sum[1] += q[1], sum[2] += q[2];
            }
            const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(sum[k] / n);
        }
    }
    return out;
}

}  // namespace watch
