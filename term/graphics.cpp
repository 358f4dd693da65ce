// Braille and sixel pictures of the two-colour graphics page.
#include "term/graphics.hpp"

#include <algorithm>
#include <vector>

namespace term {
namespace {

bool pixel(std::span<const std::uint8_t> bits, int x, int y) {
    const std::size_t at = static_cast<std::size_t>(y) * 80 + x / 8;
    return at < bits.size() && (bits[at] & (0x80 >> (x % 8))) != 0;
}

// Source range [lo, hi) covered by target pixel `i` of `n`, at least one pixel wide.
void span_of(int i, int n, int source, int& lo, int& hi) {
    lo = static_cast<int>(static_cast<long long>(i) * source / n);
    hi = static_cast<int>(static_cast<long long>(i + 1) * source / n);
    if (hi <= lo) hi = std::min(source, lo + 1);
}

// Braille dot bits by (column, row) within the 2x4 cell.
constexpr std::uint8_t braille_bit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// The page scaled to out_w x out_h, one bool a pixel.
std::vector<bool> scaled(std::span<const std::uint8_t> bits, int width, int height, int out_w, int out_h) {
    std::vector<bool> out(static_cast<std::size_t>(out_w) * out_h);
    for (int y = 0; y < out_h; ++y) {
        int y0, y1;
        span_of(y, out_h, height, y0, y1);
        for (int x = 0; x < out_w; ++x) {
            int x0, x1;
            span_of(x, out_w, width, x0, x1);
            out[static_cast<std::size_t>(y) * out_w + x] = sample_lit(bits, width, height, x0, x1, y0, y1);
        }
    }
    return out;
}

// Sixel data for one colour in one band of six rows, run-length coded.
void append_band(std::string& out, const std::vector<bool>& px, int w, int h, int band, bool lit) {
    char last = 0;
    int run = 0;
    auto flush = [&] {
        if (run == 0) return;
        if (run > 3) {
            out += '!';
            out += std::to_string(run);
            out += last;
        } else {
            out.append(static_cast<std::size_t>(run), last);
        }
    };
    for (int x = 0; x < w; ++x) {
        int six = 0;
        for (int k = 0; k < 6; ++k) {
            const int y = band * 6 + k;
            if (y < h && px[static_cast<std::size_t>(y) * w + x] == lit) six |= 1 << k;
        }
        const char c = static_cast<char>(63 + six);
        if (c == last) {
            ++run;
        } else {
            flush();
            last = c;
            run = 1;
        }
    }
    flush();
}

}  // namespace

bool sample_lit(std::span<const std::uint8_t> bits, int width, int height, int x0, int x1, int y0, int y1) {
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    int lit = 0, area = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            lit += pixel(bits, x, y) ? 1 : 0;
            ++area;
        }
    }
    return lit > 0 && lit * 5 >= area;
}

void draw_braille(std::span<const std::uint8_t> bits, int width, int height, const layout& where, grid& g) {
    const std::vector<bool> dots = scaled(bits, width, height, where.cols * 2, where.rows * 4);
    const int dot_cols = where.cols * 2;
    for (int r = 0; r < where.rows; ++r) {
        for (int c = 0; c < where.cols; ++c) {
            std::uint8_t pattern = 0;
            for (int dy = 0; dy < 4; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    if (dots[static_cast<std::size_t>(r * 4 + dy) * dot_cols + c * 2 + dx]) pattern |= braille_bit[dy][dx];
                }
            }
            cell& x = g.at(where.top + r, where.left + c);
            x = cell{};
            x.glyph = pattern ? static_cast<char32_t>(0x2800 + pattern) : U' ';
            x.fg = 15;
            x.bg = 0;
        }
    }
}

std::string sixel_image(std::span<const std::uint8_t> bits, int width, int height, int out_width, int out_height,
                        int canvas_width, int canvas_height) {
    std::vector<bool> px = scaled(bits, width, height, out_width, out_height);
    canvas_width = std::max(canvas_width, out_width);
    canvas_height = std::max(canvas_height, out_height);
    if (canvas_width != out_width || canvas_height != out_height) {
        std::vector<bool> canvas(static_cast<std::size_t>(canvas_width) * canvas_height, false);
        const int left = (canvas_width - out_width) / 2, top = (canvas_height - out_height) / 2;
        for (int y = 0; y < out_height; ++y) {
            for (int x = 0; x < out_width; ++x)
                canvas[static_cast<std::size_t>(top + y) * canvas_width + left + x] =
                    px[static_cast<std::size_t>(y) * out_width + x];
        }
        px = std::move(canvas);
        out_width = canvas_width;
        out_height = canvas_height;
    }
    // Aspect 1:1, colour 0 black and 1 white, both painted so no background is assumed.
    std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(out_width) + ";" + std::to_string(out_height);
    out += "#0;2;0;0;0#1;2;100;100;100";
    const int bands = (out_height + 5) / 6;
    for (int band = 0; band < bands; ++band) {
        out += "#0";
        append_band(out, px, out_width, out_height, band, false);
        out += "$#1";
        append_band(out, px, out_width, out_height, band, true);
        out += band + 1 < bands ? "-" : "";
    }
    out += "\x1b\\";
    return out;
}

}  // namespace term
